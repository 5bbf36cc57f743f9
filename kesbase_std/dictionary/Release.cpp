#include "kesbase_std/dictionary/internal/Release.h"

#include <vector>

#include "kesbase_std/base/KESBase.h"

namespace {

struct ReleaseQueue {
  bool draining = false;          ///< an outer releaseIteratively is running on this thread
  std::vector<KESBase*> pending;  ///< releases it still has to make
};

thread_local ReleaseQueue queue;

}  // namespace

void kesbase_dictionary::releaseIteratively(KESBase* object) {
  ReleaseQueue& q = queue;
  if (q.draining) {
    q.pending.push_back(object);
    return;
  }
  q.draining = true;
  object->release();
  while (!q.pending.empty()) {
    KESBase* next = q.pending.back();
    q.pending.pop_back();
    next->release();
  }
  q.draining = false;
}

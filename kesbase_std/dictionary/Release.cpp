#include "kesbase_std/dictionary/internal/Release.h"

#include <vector>

#include "kesbase_std/base/KESBase.h"

namespace {

// Trivially destructible on purpose: a thread-local with a destructor makes every thread that
// touched it run that destructor at its exit, inside the Windows loader's thread-detach step,
// where MinGW's emulated thread-locals have been seen to hang. The list is allocated by the
// outermost release that needs it and freed before that release returns.
struct ReleaseQueue {
  bool draining;                   ///< an outer releaseIteratively is running on this thread
  std::vector<KESBase*>* pending;  ///< releases it still has to make; null when none
};

thread_local ReleaseQueue queue{false, nullptr};

}  // namespace

void kesbase_dictionary::releaseIteratively(KESBase* object) {
  ReleaseQueue& q = queue;
  if (q.draining) {
    if (q.pending == nullptr) q.pending = new std::vector<KESBase*>;
    q.pending->push_back(object);
    return;
  }
  q.draining = true;
  object->release();
  while (q.pending != nullptr && !q.pending->empty()) {
    KESBase* next = q.pending->back();
    q.pending->pop_back();
    next->release();
  }
  delete q.pending;
  q.pending = nullptr;
  q.draining = false;
}

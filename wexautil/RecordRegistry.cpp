// SPDX-License-Identifier: MIT
// The registry is a small vector searched linearly under a mutex: it holds one row per live
// record of each container instantiation in each module, a handful in practice.
#include "wexautil/RecordRegistry.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<void*, void (*)(void*)>> rows;
};

// Never destroyed: containers of other modules may be destroyed after this module's statics.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

extern "C" {

void record_register(void* record, void (*release)(void* record)) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.rows.emplace_back(record, release);
}

void record_unregister(void* record) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  auto it = std::find_if(r.rows.begin(), r.rows.end(),
                         [record](const auto& row) { return row.first == record; });
  if (it != r.rows.end()) {
    *it = r.rows.back();
    r.rows.pop_back();
  }
}

void record_release(void* record) {
  void (*release)(void*) = nullptr;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (const auto& row : r.rows) {
      if (row.first == record) {
        release = row.second;
        break;
      }
    }
  }
  // Called outside the lock: the release of the last use unregisters the record.
  if (release != nullptr) release(record);
}

}  // extern "C"

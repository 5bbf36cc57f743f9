// SPDX-License-Identifier: MIT
// TMutex on Windows: an unnamed kernel mutex made on first use. The kernel mutex already keeps
// every promise of TMutex: it is re-entrant for its holder, reports an ended holder as
// WAIT_ABANDONED while handing the mutex over, and ReleaseMutex by a thread that does not hold it
// fails without effect.
#include "kesbase_std/base/internal/Mutex.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// An atomic read of the published handle (the compare-and-swap changes nothing).
HANDLE loadHandle(void* volatile* slot) noexcept {
  return static_cast<HANDLE>(InterlockedCompareExchangePointer(slot, nullptr, nullptr));
}

}  // namespace

TMutex::~TMutex() {
  HANDLE h = loadHandle(&handle);
  if (h == nullptr) {
    return;
  }
  // Gives up every hold of the destroying thread; stops at the first failure (not a holder).
  while (ReleaseMutex(h)) {
  }
  CloseHandle(h);
}

bool TMutex::lock(std::int32_t timeout) noexcept {
  HANDLE h = loadHandle(&handle);
  if (h == nullptr) {
    HANDLE made = CreateMutexW(nullptr, FALSE, nullptr);
    if (made == nullptr) {
      return false;  // stays without a mutex; the next lock tries again
    }
    HANDLE published =
        static_cast<HANDLE>(InterlockedCompareExchangePointer(&handle, made, nullptr));
    if (published == nullptr) {
      h = made;
    } else {
      CloseHandle(made);  // another thread published first: use its mutex
      h = published;
    }
  }
  const DWORD wait = timeout <= 0 ? INFINITE : static_cast<DWORD>(timeout);
  // WAIT_ABANDONED hands the mutex over (false, but held); WAIT_TIMEOUT and WAIT_FAILED do not.
  return WaitForSingleObject(h, wait) == WAIT_OBJECT_0;
}

void TMutex::unlock() noexcept {
  HANDLE h = loadHandle(&handle);
  if (h != nullptr) {
    ReleaseMutex(h);  // fails without effect for a thread that does not hold the mutex
  }
}

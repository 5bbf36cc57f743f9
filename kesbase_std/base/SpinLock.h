// SPDX-License-Identifier: MIT
// A spin lock for holds of a few instructions where std::mutex does not fit: it is constant-
// initialised (usable from static initialisation and after static destruction), cannot throw,
// and needs no destructor. Waiters yield their time slice. Used by the library's own code and
// by its inline container templates; not for callers.
/// \file
#ifndef KESBASE_STD_BASE_SPINLOCK_H
#define KESBASE_STD_BASE_SPINLOCK_H

#include <atomic>
#include <thread>

namespace kesbase_detail {

/// Meets the Lockable requirements, so std::lock_guard holds it.
class SpinLock {
 public:
  constexpr SpinLock() noexcept = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock() noexcept {
    while (busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() noexcept { busy.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> busy{false};
};

}  // namespace kesbase_detail

#endif  // KESBASE_STD_BASE_SPINLOCK_H

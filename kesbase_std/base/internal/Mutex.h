// SPDX-License-Identifier: MIT
// TMutex: the per-object lock of KESBase over the operating system's mutex, made on first use.
// One interface, two implementations picked at build time: Mutex_win32.cpp (a Windows mutex
// handle) and Mutex_posix.cpp (a recursive, robust pthread mutex). Internal to the library: not
// installed, not exported.
//
// Both implementations keep the same promises: held by one thread at a time and re-entrant for
// that thread; a timed wait; an abandoned mutex (its holder ended without unlocking) is handed to
// the next waiter, who is told so by a false result; a release by a thread that does not hold
// the mutex does nothing.
#ifndef KESBASE_STD_BASE_INTERNAL_MUTEX_H
#define KESBASE_STD_BASE_INTERNAL_MUTEX_H

#include <cstdint>
#if !defined(_WIN32)
#include <atomic>

struct TMutexPosix;
#endif

class TMutex {
 public:
  /// No operating-system object yet: it is made by the first lock().
  TMutex() noexcept = default;
  /// Releases every hold the destroying thread still has, then closes the mutex. Destroying a
  /// mutex that another thread holds is the caller's fault; the POSIX build then leaks the
  /// mutex rather than free memory that its holder still uses.
  ~TMutex();
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  /// Makes the mutex if there is none yet (two threads doing so at once end up sharing the one
  /// that was published first), then waits for it: `timeout` in milliseconds, 0 or negative
  /// without limit. True when the caller now holds the mutex normally. False on a time-out or
  /// when the mutex cannot be made or waited on (the caller does not hold it), and on an
  /// abandoned mutex (the caller does hold it and unlocks it as usual).
  bool lock(std::int32_t timeout) noexcept;
  /// Releases one hold of the calling thread; nothing at all for a thread that does not hold
  /// the mutex or when no mutex was ever made.
  void unlock() noexcept;

 private:
  // Null until the first lock(), then the platform object, set once with a compare-and-swap and
  // kept until destruction.
#if defined(_WIN32)
  void* volatile handle = nullptr;  // a HANDLE, read and published with Interlocked calls
#else
  std::atomic<TMutexPosix*> handle{nullptr};
#endif
};

#endif  // KESBASE_STD_BASE_INTERNAL_MUTEX_H

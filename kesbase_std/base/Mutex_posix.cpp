// SPDX-License-Identifier: MIT
// TMutex on POSIX: a recursive, robust pthread mutex made on first use. Beside the pthread mutex
// the object keeps the id of its holding thread and that thread's number of holds, so that a
// release by a thread that does not hold the mutex can return before touching it (POSIX makes
// such a release fail harmlessly for this kind of mutex, but ThreadSanitizer reports it).
#include "kesbase_std/base/internal/Mutex.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>

#include "wexautil/internal/Compiler.h"

#if WEXAUTIL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// pthread_mutex_clocklock (glibc 2.30) waits on the monotonic clock, so that setting the wall
// clock neither stretches nor cuts a time-out; elsewhere the wall-clock timedlock has to do.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
#define KESBASE_HAVE_CLOCKLOCK 1
#endif

struct TMutexPosix {
  pthread_mutex_t mutex;
  // Id of the holding thread (see currentThreadId), 0 when free. Written only by the holder
  // while it holds the mutex; read by any thread, which can see its own id here only when it is
  // the holder.
  std::atomic<std::uint64_t> owner{0};
  // Holds of the owner, equal to the pthread mutex's own recursion count. Touched only by the
  // holder.
  std::uint32_t depth = 0;
};

namespace {

constexpr long kNanosecondsPerSecond = 1000000000L;

std::atomic<std::uint64_t> nextThreadId{1};

// A process-wide id of the calling thread that is never given to another thread, unlike
// pthread_t values and kernel thread ids, which are reused once a thread has ended; an ended
// holder's stale id must never match a later thread.
std::uint64_t currentThreadId() noexcept {
  thread_local const std::uint64_t id = nextThreadId.fetch_add(1, std::memory_order_relaxed);
  return id;
}

TMutexPosix* createMutex() noexcept {
  auto* m = new (std::nothrow) TMutexPosix;
  if (m == nullptr) {
    return nullptr;
  }
  pthread_mutexattr_t attr;
  bool ok = pthread_mutexattr_init(&attr) == 0;
  if (ok) {
    ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
         pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
         pthread_mutex_init(&m->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
  }
  if (!ok) {
    delete m;
    return nullptr;
  }
  return m;
}

void destroyMutex(TMutexPosix* m) noexcept {
  pthread_mutex_destroy(&m->mutex);
  delete m;
}

// Waits at most `timeout` (> 0) milliseconds. Returns the pthread result.
int timedWait(pthread_mutex_t* mutex, std::int32_t timeout) noexcept {
#if defined(KESBASE_HAVE_CLOCKLOCK)
  constexpr clockid_t kClock = CLOCK_MONOTONIC;
#else
  constexpr clockid_t kClock = CLOCK_REALTIME;
#endif
  timespec deadline{};
  if (clock_gettime(kClock, &deadline) != 0) {
    return errno;
  }
  deadline.tv_sec += timeout / 1000;
  deadline.tv_nsec += static_cast<long>(timeout % 1000) * 1000000L;
  if (deadline.tv_nsec >= kNanosecondsPerSecond) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= kNanosecondsPerSecond;
  }
#if defined(KESBASE_HAVE_CLOCKLOCK)
#if WEXAUTIL_TSAN
  // ThreadSanitizer does not intercept clocklock: without these notes it would take the
  // following unlock for the release of a mutex nobody holds. (An owner that dies during this
  // wait is still unknown to it; one that died before is repaired by the trylock of waitFor.)
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
  const int rc = pthread_mutex_clocklock(mutex, kClock, &deadline);
  __tsan_mutex_post_lock(mutex,
                         rc == 0 || rc == EOWNERDEAD
                             ? __tsan_mutex_try_lock
                             : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                         0);
  return rc;
#else
  return pthread_mutex_clocklock(mutex, kClock, &deadline);
#endif
#else
  return pthread_mutex_timedlock(mutex, &deadline);
#endif
}

// One attempt without waiting first: the usual, uncontended case reads no clock, and a mutex
// whose holder has already ended is taken here.
int waitFor(pthread_mutex_t* mutex, std::int32_t timeout) noexcept {
  const int rc = pthread_mutex_trylock(mutex);
  if (rc != EBUSY) {
    return rc;
  }
  return timeout <= 0 ? pthread_mutex_lock(mutex) : timedWait(mutex, timeout);
}

}  // namespace

TMutex::~TMutex() {
  TMutexPosix* m = handle.load(std::memory_order_acquire);
  if (m == nullptr) {
    return;
  }
  if (m->owner.load(std::memory_order_relaxed) == currentThreadId()) {
    m->owner.store(0, std::memory_order_relaxed);
    for (; m->depth > 0; --m->depth) {
      pthread_mutex_unlock(&m->mutex);
    }
  }
  // Still held here means held by another thread (a caller's fault) or by one that ended.
  int rc = pthread_mutex_trylock(&m->mutex);
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&m->mutex);
    rc = 0;
  }
  if (rc != 0) {
    // A live holder still uses this memory, and the system writes to a robust mutex when its
    // holder ends: leaking it is the only safe choice.
    return;
  }
  pthread_mutex_unlock(&m->mutex);
  destroyMutex(m);
}

bool TMutex::lock(std::int32_t timeout) noexcept {
  TMutexPosix* m = handle.load(std::memory_order_acquire);
  if (m == nullptr) {
    TMutexPosix* made = createMutex();
    if (made == nullptr) {
      return false;  // stays without a mutex; the next lock tries again
    }
    if (handle.compare_exchange_strong(m, made, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      m = made;
    } else {
      destroyMutex(made);  // another thread published first: use its mutex
    }
  }
  const int rc = waitFor(&m->mutex, timeout);
  if (rc == EOWNERDEAD) {
    // The holder ended without unlocking. The mutex is ours now with one hold (the ended
    // holder's count is gone); it is made usable again and the caller told by a false result.
    pthread_mutex_consistent(&m->mutex);
    m->depth = 0;
  } else if (rc != 0) {
    return false;
  }
  m->owner.store(currentThreadId(), std::memory_order_relaxed);
  ++m->depth;
  return rc == 0;
}

void TMutex::unlock() noexcept {
  TMutexPosix* m = handle.load(std::memory_order_acquire);
  if (m == nullptr || m->owner.load(std::memory_order_relaxed) != currentThreadId()) {
    return;
  }
  if (--m->depth == 0) {
    m->owner.store(0, std::memory_order_relaxed);
  }
  pthread_mutex_unlock(&m->mutex);
}

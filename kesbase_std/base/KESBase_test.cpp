// SPDX-License-Identifier: MIT
// Tests of KESBase: reference count, copies, the per-object lock, logging through the debug
// handler, the process identifier and the exactness of the allocation counters under threads.
// The unload report itself is tested in tests/unload, in child processes.
#include "kesbase_std/base/KESBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Rendezvous.h"
#include "tests/support/Sanitizers.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// On Windows every lock and unlock is a kernel call (under Wine, a round trip to its server of
// some 50 microseconds): the threaded loops run fewer rounds there.
#if defined(_WIN32)
constexpr bool kLocksAreKernelCalls = true;
#else
// Without this cut the threaded loops run in full, for instance 1000 rounds instead of 300 on
// fresh objects; a ThreadSanitizer build lowers the numbers further whichever value stands here.
constexpr bool kLocksAreKernelCalls = false;
#endif

// Records its own destruction.
class Recorded : public KESBase {
 public:
  explicit Recorded(int* destroyed) : destroyed(destroyed) {}
  // A copy shares the source's counter pointer, so the destruction of either object adds to the
  // same int.
  Recorded(const Recorded& other) = default;
  Recorded& operator=(const Recorded& other) = default;
  ~Recorded() override { ++*destroyed; }

 private:
  // Borrowed, and written by the destructor: the int must outlive the object, which is why the
  // tests declare it first.
  int* destroyed;
};

// The count, observed without a getter: retain() then the result of release().
std::int32_t countOf(KESBase& object) {
  // The order matters: with retain() first, release() cannot reach zero, so even an object on the
  // stack with a count of one can be observed. A count of 3 goes to 4 and back, and 3 is returned.
  object.retain();
  return object.release();
}

// Whether a lock(timeout) from a new thread succeeds; a successful lock is given back.
bool lockableFromAnotherThread(KESBase& object, std::int32_t timeout = 1) {
  bool locked = false;
  // The attempt needs a thread of its own because the mutex is re-entrant: a caller that already
  // holds it would simply succeed. The join makes the plain bool readable afterwards.
  std::thread([&] {
    locked = object.lock(timeout);
    // The hold has to go back on this same thread, since an unlock from elsewhere does nothing and
    // a thread ending as holder would leave the mutex abandoned for the next caller.
    if (locked) {
      object.unlock();
    }
  }).join();
  return locked;
}

TEST(KESBaseCount, NewObjectReleasedOnceIsDeleted) {
  int destroyed = 0;
  auto* object = new Recorded(&destroyed);
  // The pointer dangles from here on, so only the outside counter is read.
  EXPECT_EQ(object->release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(KESBaseCount, RetainKeepsTheObjectThroughOneRelease) {
  int destroyed = 0;
  auto* object = new Recorded(&destroyed);
  object->retain();
  EXPECT_EQ(object->release(), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(KESBaseCount, CopyStartsAtOneWithItsOwnMutex) {
  int destroyed = 0;
  Recorded source(&destroyed);
  // Two retains bring the source to 3, a value that a copied count could not hide behind the
  // expected 1.
  source.retain();
  source.retain();
  ASSERT_TRUE(source.lock(0));

  Recorded copy(source);
  EXPECT_EQ(countOf(copy), 1);
  EXPECT_EQ(countOf(source), 3);
  // The source's mutex is held at this point, so a copy that shared it would time out here.
  EXPECT_TRUE(lockableFromAnotherThread(copy)) << "the copy took the source's mutex";
  EXPECT_FALSE(lockableFromAnotherThread(source));
  source.unlock();
}

TEST(KESBaseCount, AssignmentChangesNeitherCountNorMutex) {
  int destroyed = 0;
  Recorded held(&destroyed);
  Recorded other(&destroyed);
  held.retain();
  ASSERT_TRUE(held.lock(0));
  ASSERT_TRUE(other.lock(0));
  // This lock and unlock gives `other` a mutex that exists but is free, while `held` has a count
  // of 2 and a held mutex. Assigning in both directions then shows a mix-up of either count or
  // mutex.
  other.unlock();

  other = held;
  EXPECT_EQ(countOf(other), 1);
  EXPECT_FALSE(lockableFromAnotherThread(held));
  EXPECT_TRUE(lockableFromAnotherThread(other));

  held = other;
  EXPECT_EQ(countOf(held), 2);
  EXPECT_FALSE(lockableFromAnotherThread(held)) << "assignment dropped the held mutex";
  held.unlock();
  EXPECT_TRUE(lockableFromAnotherThread(held));
  EXPECT_EQ(destroyed, 0);
}

TEST(KESBaseLock, FreshObjectLocksAndUnlocks) {
  KESBase object;
  EXPECT_TRUE(object.lock(0));
  EXPECT_FALSE(lockableFromAnotherThread(object));
  object.unlock();
  EXPECT_TRUE(lockableFromAnotherThread(object));
}

TEST(KESBaseLock, TimedLockFailsAfterItsTimeoutWhileAnotherThreadHolds) {
  KESBase object;
  ASSERT_TRUE(object.lock(0));
  for (std::int32_t timeout : {1, 10, 30}) {
    SCOPED_TRACE(timeout);
    // Starts as true so that the expected false can only come from the lock call itself.
    bool locked = true;
    steady_clock::duration waited{};
    std::thread([&] {
      const auto start = steady_clock::now();
      locked = object.lock(timeout);
      waited = steady_clock::now() - start;
    }).join();
    EXPECT_FALSE(locked);
    // Only a lower bound is checked, since a busy scheduler may wake the waiter arbitrarily late.
    EXPECT_GE(waited, milliseconds(timeout));
  }
  object.unlock();
}

TEST(KESBaseLock, WaitingLockGetsTheMutexOnceTheHolderReleases) {
  // 0 and negative timeouts wait without limit; 60000 waits long enough.
  for (std::int32_t timeout : {0, -1, -1000, std::numeric_limits<std::int32_t>::min(), 60000}) {
    SCOPED_TRACE(timeout);
    KESBase object;
    ASSERT_TRUE(object.lock(0));
    std::atomic<bool> released{false};
    std::atomic<bool> lockedBeforeRelease{false};
    bool locked = false;
    std::thread waiter([&] {
      locked = object.lock(timeout);
      // Read right after the lock returns: if the main thread has not yet set the flag, the waiter
      // got through without waiting for the holder.
      lockedBeforeRelease = !released.load();
      if (locked) {
        object.unlock();
      }
    });
    // Long enough that a short wait (-1 read as 1 ms, say) would have given up already.
    std::this_thread::sleep_for(milliseconds(50));
    // Set before the unlock, not after it: otherwise the waiter could take the mutex in between,
    // still read false and report an early lock that never happened.
    released = true;
    object.unlock();
    waiter.join();
    EXPECT_TRUE(locked);
    EXPECT_FALSE(lockedBeforeRelease);
  }
}

TEST(KESBaseLock, HolderLocksAgainAndUnlocksOncePerLock) {
  KESBase object;
  ASSERT_TRUE(object.lock(0));
  EXPECT_TRUE(object.lock(0));
  // A timed lock by the holder counts as a hold like the untimed ones, so three are now open; the
  // two unlocks that follow leave one.
  EXPECT_TRUE(object.lock(5));
  object.unlock();
  object.unlock();
  EXPECT_FALSE(lockableFromAnotherThread(object)) << "released before its last unlock";
  object.unlock();
  EXPECT_TRUE(lockableFromAnotherThread(object));
}

TEST(KESBaseLock, UnlockByANonHolderChangesNothing) {
  KESBase object;
  ASSERT_TRUE(object.lock(0));
  std::thread([&] {
    object.unlock();
    object.unlock();
  }).join();
  EXPECT_FALSE(lockableFromAnotherThread(object));
  object.unlock();
  EXPECT_TRUE(lockableFromAnotherThread(object));

  // A former holder that unlocks once too often does not release the current holder's lock.
  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    EXPECT_TRUE(object.lock(0));
    // Raised only once the lock is taken, so the main thread's surplus unlock below surely meets a
    // mutex held by someone else.
    holding = true;
    while (!done) {
      std::this_thread::yield();
    }
    object.unlock();
  });
  while (!holding) {
    std::this_thread::yield();
  }
  object.unlock();
  EXPECT_FALSE(lockableFromAnotherThread(object));
  // The main thread tries for itself too: its surplus unlock must not have left it with any claim
  // on the mutex.
  EXPECT_FALSE(object.lock(1));
  // Has to come before the join, as the holder spins until it sees this flag.
  done = true;
  holder.join();
  EXPECT_TRUE(lockableFromAnotherThread(object));
}

TEST(KESBaseLock, UnlockOnANeverLockedObjectDoesNothing) {
  KESBase object;
  object.unlock();
  object.unlock();
  // One lock must still mean one hold: the earlier unlocks may not be remembered and cancel it.
  ASSERT_TRUE(object.lock(0));
  EXPECT_FALSE(lockableFromAnotherThread(object));
  object.unlock();
  EXPECT_TRUE(lockableFromAnotherThread(object));
}

TEST(KESBaseLock, AbandonedMutexIsHandedOverWithFalse) {
  struct Row {
    int holds;
    std::int32_t timeout;
  };
  // The rows pair single and repeated holds with an unlimited and a timed wait, as both kinds of
  // wait must report the abandoned mutex.
  for (const Row& row : {Row{1, 0}, Row{2, 0}, Row{1, 100}, Row{3, 100}}) {
    SCOPED_TRACE(testing::Message() << "holds " << row.holds << ", timeout " << row.timeout);
    KESBase object;
    std::thread([&] {
      for (int i = 0; i < row.holds; ++i) {
        EXPECT_TRUE(object.lock(0));
      }
    }).join();  // ends holding the mutex

    EXPECT_FALSE(object.lock(row.timeout));
    EXPECT_FALSE(lockableFromAnotherThread(object)) << "false, but the caller holds it";
    // Makes a second hold on top of the one that came with the false result, so two unlocks are
    // needed below and the first leaves the mutex held.
    EXPECT_TRUE(object.lock(0)) << "the handed-over mutex works as before";
    object.unlock();
    EXPECT_FALSE(lockableFromAnotherThread(object));
    object.unlock();  // one hold each: the ended thread's holds are gone
    EXPECT_TRUE(lockableFromAnotherThread(object));
  }
}

TEST(KESBaseLock, DestroyingAHeldObjectReleasesItsMutex) {
  // Nothing to observe from outside but a clean end: sanitizers and the robust-mutex list of
  // the thread would catch a mutex freed while still held.
  auto object = std::make_unique<KESBase>();
  ASSERT_TRUE(object->lock(0));
  // With a second hold a single unlock would not free the mutex, so the destructor has to deal
  // with a nested lock.
  ASSERT_TRUE(object->lock(0));
  object.reset();

  auto abandoned = std::make_unique<KESBase>();
  // Here the owner has already ended, so the destroying thread is not the holder, unlike in the
  // case above.
  std::thread([&] { EXPECT_TRUE(abandoned->lock(0)); }).join();
  abandoned.reset();
}

TEST(KESBaseLock, ThreadsLockingAFreshObjectAtOnceShareOneMutex) {
  const int kThreads = 8;
  // The sanitizer's number wins when both conditions apply.
  const int kRounds = kUnderThreadSanitizer ? 100 : kLocksAreKernelCalls ? 300 : 1000;
  // Replaced by the main thread alone, and only between the second rendezvous of one round and the
  // first of the next, when no worker touches it.
  std::unique_ptr<KESBase> object;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failedLocks{0};
  int entries = 0;  // changed only under the object's lock: a second mutex shows as a race
  // One more party than there are workers: the main thread takes part in each meeting.
  Rendezvous sync(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        sync.arrive_and_wait();  // the object is fresh
        // A failed lock is counted but does not leave the round: a worker that skipped its second
        // rendezvous would leave the others waiting.
        if (!object->lock(0)) {
          ++failedLocks;
        }
        // fetch_add returns the value from before, so anything but 0 means that another thread is
        // inside at the same time.
        if (inside.fetch_add(1) != 0) {
          ++overlaps;
        }
        ++entries;
        // Gives up the processor inside the section, which widens the window in which a second
        // mutex would let another thread in.
        std::this_thread::yield();
        // Must precede the unlock, or the next holder could still find 1 and count a false
        // overlap.
        inside.fetch_sub(1);
        object->unlock();
        sync.arrive_and_wait();  // all done with it
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    object = std::make_unique<KESBase>();
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    // Each worker enters once a round, so the total is 8 after the first round and 16 after the
    // second.
    ASSERT_EQ(entries, (round + 1) * kThreads);
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(failedLocks, 0);
}

// Collects what the debug handler receives.
struct Recorder {
  std::vector<std::string> messages;
  static void receive(const TStr& message, void* context) {
    // Copies the bytes, because the message is only borrowed for the call; the explicit length
    // also keeps text that contains a zero byte.
    static_cast<Recorder*>(context)->messages.emplace_back(message.toUtf8(), message.byteLength());
  }
};

// Installs a handler for one scope and restores the default afterwards.
class HandlerScope {
 public:
  HandlerScope(void (*handler)(const TStr&, void*), void* context) {
    KESBase::setDebugHandler(handler, context);
  }
  ~HandlerScope() { KESBase::setDebugHandler(nullptr, nullptr); }
  // A copy would restore the default handler when it is destroyed, while the first scope is still
  // running.
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
};

TEST(KESBaseLog, HandlerReceivesTheExactTexts) {
  struct Row {
    std::function<void()> log;
    std::string expected;
  };
  const Row rows[] = {
      {[] { KESBase::logError(7, "x"); }, "Error 7 x"},
      {[] { KESBase::logError("x"); }, "Error x"},
      {[] { KESBase::logError(-12, ""); }, "Error -12 "},
      {[] { KESBase::logError(std::numeric_limits<std::int32_t>::min(), "m"); },
       "Error -2147483648 m"},
      {[] { KESBase::logError(TStr()); }, "Error "},
      {[] { KESBase::logError(0, TStr("\xC3\xA9t\xC3\xA9")); }, "Error 0 \xC3\xA9t\xC3\xA9"},
      {[] { KESBase::logDebug("as it is"); }, "as it is"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    Recorder recorder;
    // Declared after the recorder and so destroyed before it: the handler is gone by the time its
    // context ends.
    HandlerScope scope(&Recorder::receive, &recorder);
    row.log();
    EXPECT_THAT(recorder.messages, testing::ElementsAre(row.expected));
  }
}

TEST(KESBaseLog, NothingReachesARemovedHandler) {
  Recorder recorder;
  KESBase::setDebugHandler(&Recorder::receive, &recorder);
  // The context is deliberately not null: a null handler alone must be enough to turn delivery
  // off.
  KESBase::setDebugHandler(nullptr, &recorder);
  KESBase::logError(7, "x");
  KESBase::logDebug("y");
  EXPECT_THAT(recorder.messages, testing::IsEmpty());
}

TEST(KESBaseLog, WithoutHandlerNothingIsWritten) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  KESBase::logError(7, "x");
  KESBase::logError("x");
  KESBase::logDebug("x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(KESBaseLog, HandlerMayLogAgain) {
  static Recorder recorder;
  // The recorder is static and keeps its messages if the test is repeated in one process.
  recorder.messages.clear();
  HandlerScope scope(
      [](const TStr& message, void* context) {
        Recorder::receive(message, context);
        // Only the outer text triggers a further log, so the nested call for "Error inner" just
        // records and returns. Recording comes before this check, which gives the order outer,
        // inner.
        if (message == "Error outer") {
          KESBase::logError("inner");
        }
      },
      &recorder);
  KESBase::logError("outer");
  EXPECT_THAT(recorder.messages, testing::ElementsAre("Error outer", "Error inner"));
}

TEST(KESBaseLog, HandlerCanChangeWhileOtherThreadsLog) {
  // Each handler checks that it got its own context: a torn handler/context pair shows up.
  struct Context {
    char tag;
    std::atomic<int> calls{0};
    std::atomic<int> mismatches{0};
  };
  // Static, so that both contexts outlast any handler call still under way after a change.
  static Context a{'a'};
  static Context b{'b'};
  auto handlerA = [](const TStr&, void* context) {
    auto* c = static_cast<Context*>(context);
    ++c->calls;
    // The comparison adds 0 or 1; only a handler called with the other one's context adds 1.
    c->mismatches += c->tag != 'a';
  };
  auto handlerB = [](const TStr&, void* context) {
    auto* c = static_cast<Context*>(context);
    ++c->calls;
    c->mismatches += c->tag != 'b';
  };
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t) {
    loggers.emplace_back([&] {
      while (!stop) {
        KESBase::logError(1, "x");
      }
    });
  }
  for (int i = 0; i < 20000; ++i) {
    // Both arguments use the same condition, so the pair always matches: i = 0 installs A with a,
    // i = 1 and 2 install B with b. Every seventh pass then removes the handler, mixing the null
    // state into the changes.
    KESBase::setDebugHandler(i % 3 == 0 ? handlerA : handlerB, i % 3 == 0 ? &a : &b);
    if (i % 7 == 0) {
      KESBase::setDebugHandler(nullptr, nullptr);
    }
  }
  stop = true;
  for (auto& logger : loggers) {
    logger.join();
  }
  KESBase::setDebugHandler(nullptr, nullptr);
  EXPECT_EQ(a.mismatches + b.mismatches, 0);
}

TEST(KESBase, GetProcessIdIsTheSystemsProcessId) {
#if defined(_WIN32)
  EXPECT_EQ(KESBase::getProcessId(), static_cast<std::int32_t>(GetCurrentProcessId()));
#else
  EXPECT_EQ(KESBase::getProcessId(), static_cast<std::int32_t>(getpid()));
#endif
}

TEST(KESBaseCounters, ByteCounterFollowsTheCalls) {
  // The counter is process-wide and may not be zero here, so the checks are relative to this
  // value.
  const std::int32_t start = KESBase::allocatedBytes();
  KESBase::incrementAllocatedBytes(100);
  EXPECT_EQ(KESBase::allocatedBytes(), start + 100);
  KESBase::decrementAllocatedBytes(100);
  EXPECT_EQ(KESBase::allocatedBytes(), start);
  // Goes below the starting value on purpose: the balance is signed and not held at a floor. The
  // increment below evens out both the byte and the instance counter, so this test adds nothing to
  // the report at unload.
  KESBase::decrementAllocatedBytes(50);
  EXPECT_EQ(KESBase::allocatedBytes(), start - 50);
  KESBase::incrementAllocatedBytes(50);
  EXPECT_EQ(KESBase::allocatedBytes(), start);
}

TEST(KESBaseCounters, StayExactUnderThreads) {
  // Thread t adds t + 1 bytes per call: every lost or doubled update changes the sums.
  const int kThreads = 8;
  // Even the largest number fits in 32 bits: 1000000 calls times 36 bytes per round of threads is
  // 36000000.
  const int kCalls = kUnderThreadSanitizer ? 100000 : kLocksAreKernelCalls ? 2000 : 1000000;
  const std::int32_t start = KESBase::allocatedBytes();
  Rendezvous sync(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        KESBase::incrementAllocatedBytes(t + 1);
      }
      // The first meeting says that all increments are done, the second that the main thread has
      // read the sum. Without the pair, decrements could begin before the peak is checked.
      sync.arrive_and_wait();
      sync.arrive_and_wait();
      for (int i = 0; i < kCalls; ++i) {
        KESBase::decrementAllocatedBytes(t + 1);
      }
    });
  }
  sync.arrive_and_wait();
  // The eight threads add 1 + 2 + ... + 8 = 8 * 9 / 2 = 36 bytes for each call index.
  EXPECT_EQ(KESBase::allocatedBytes(), start + kCalls * (kThreads * (kThreads + 1) / 2));
  sync.arrive_and_wait();
  for (auto& thread : threads) {
    thread.join();
  }
  // Read after the joins, when all decrements are done, so a lost update on the way down shows as
  // a difference from the start.
  EXPECT_EQ(KESBase::allocatedBytes(), start);
}

}  // namespace

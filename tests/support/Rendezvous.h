// SPDX-License-Identifier: MIT
// A reusable rendezvous of a fixed number of threads, for tests that line threads up round by
// round. Not std::barrier: MinGW's libstdc++ 12 implements its wait with a notification that can
// be lost, and the threads then wait forever.
#ifndef KESBASE_TESTS_SUPPORT_RENDEZVOUS_H
#define KESBASE_TESTS_SUPPORT_RENDEZVOUS_H

#include <condition_variable>
#include <mutex>

class Rendezvous {
 public:
  explicit Rendezvous(int parties) : parties(parties) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> hold(mutex);
    const unsigned long myPhase = phase;
    if (++arrived == parties) {
      arrived = 0;
      ++phase;
      changed.notify_all();
      return;
    }
    changed.wait(hold, [&] { return phase != myPhase; });
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  const int parties;
  int arrived = 0;
  unsigned long phase = 0;  ///< rounds completed
};

#endif  // KESBASE_TESTS_SUPPORT_RENDEZVOUS_H

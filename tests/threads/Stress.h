// SPDX-License-Identifier: MIT
// What the thread tests share: how many rounds to run, and running one body on several threads.
#ifndef KESBASE_TESTS_THREADS_STRESS_H
#define KESBASE_TESTS_THREADS_STRESS_H

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Sanitizers.h"
#include "wexautil/TStr.h"

namespace stress {

inline constexpr int kThreads = 8;

// Under Wine every lock is a kernel call (about 50 µs) and threads are scheduled by the host
// through the Wine server, so the Windows build also runs a quarter of the rounds.
#if defined(_WIN32)
inline constexpr bool kSlowThreads = true;
#else
inline constexpr bool kSlowThreads = kUnderThreadSanitizer;
#endif

/// `normal` rounds, a quarter under ThreadSanitizer and on Windows, scaled by
/// KESBASE_STRESS_ROUNDS (a percentage, e.g. 1000 for a long soak); never fewer than 2.
inline int rounds(int normal) {
  long n = kSlowThreads ? normal / 4 : normal;
  if (const char* scale = std::getenv("KESBASE_STRESS_ROUNDS")) {
    const long percent = std::strtol(scale, nullptr, 10);
    if (percent > 0) n = n * percent / 100;
  }
  return n < 2 ? 2 : static_cast<int>(n);
}

/// Runs body(t) on threads t = 0 … count − 1 and waits for all of them.
template <class Body>
void onThreads(int count, Body body) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
  for (auto& thread : threads) thread.join();
}

/// The bytes of `s`, for readable comparisons.

}  // namespace stress

#endif  // KESBASE_TESTS_THREADS_STRESS_H

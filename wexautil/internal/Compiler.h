// SPDX-License-Identifier: MIT
// The compiler's attributes and the sanitizer a build runs under, spelled once for both
// libraries, their tests and tools: gcc and clang (MinGW-w64 included) take the GNU spellings,
// another compiler the Microsoft ones. The lowest layer's interface to every layer above it;
// not installed.
#ifndef WEXAUTIL_INTERNAL_COMPILER_H
#define WEXAUTIL_INTERNAL_COMPILER_H

#if defined(__GNUC__) || defined(__clang__)
/// Keeps a function out of its callers: a rare path that would make a hot caller save registers.
#define WEXAUTIL_NOINLINE __attribute__((noinline))
/// An inline function put into every caller, also where the compiler's budget says no.
#define WEXAUTIL_ALWAYS_INLINE inline __attribute__((always_inline))
/// A condition expected to hold, so the code after it is laid out as the straight path.
#define WEXAUTIL_LIKELY(condition) __builtin_expect(static_cast<bool>(condition), 1)
#else
#define WEXAUTIL_NOINLINE __declspec(noinline)
#define WEXAUTIL_ALWAYS_INLINE __forceinline
#define WEXAUTIL_LIKELY(condition) (condition)
#endif

// WEXAUTIL_ASAN, WEXAUTIL_TSAN, WEXAUTIL_MSAN: 1 in a build under AddressSanitizer,
// ThreadSanitizer or MemorySanitizer, else 0. gcc tells with __SANITIZE_*__, clang with
// __has_feature.
#if defined(__has_feature)
#define WEXAUTIL_HAS_FEATURE(feature) __has_feature(feature)
#else
#define WEXAUTIL_HAS_FEATURE(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || WEXAUTIL_HAS_FEATURE(address_sanitizer)
#define WEXAUTIL_ASAN 1
#else
#define WEXAUTIL_ASAN 0
#endif
#if defined(__SANITIZE_THREAD__) || WEXAUTIL_HAS_FEATURE(thread_sanitizer)
#define WEXAUTIL_TSAN 1
#else
#define WEXAUTIL_TSAN 0
#endif
#if WEXAUTIL_HAS_FEATURE(memory_sanitizer)
#define WEXAUTIL_MSAN 1
#else
#define WEXAUTIL_MSAN 0
#endif

// WEXAUTIL_CHECKS: 1 where the debug checks are compiled in (a build without NDEBUG, and every
// sanitizer build, whose CMake function defines it), else 0. WEXAUTIL_ASSERT(condition, reason)
// stops the process with the reason when a condition a caller promised does not hold; in a
// release build it is nothing and its condition is not evaluated.
#if !defined(WEXAUTIL_CHECKS)
#if defined(NDEBUG)
#define WEXAUTIL_CHECKS 0
#else
#define WEXAUTIL_CHECKS 1
#endif
#endif
#if WEXAUTIL_CHECKS
#include <cstdio>
#include <cstdlib>
#define WEXAUTIL_ASSERT(condition, reason)                                                   \
  ((condition) ? static_cast<void>(0)                                                        \
               : (std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, \
                               #condition, reason),                                          \
                  std::abort()))
#else
#define WEXAUTIL_ASSERT(condition, reason) static_cast<void>(0)
#endif

#endif  // WEXAUTIL_INTERNAL_COMPILER_H

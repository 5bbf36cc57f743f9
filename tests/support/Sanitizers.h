// SPDX-License-Identifier: MIT
// Whether the tests run under ThreadSanitizer, which slows every memory access and lock by a
// large factor: threaded tests run fewer rounds there.
#ifndef KESBASE_TESTS_SUPPORT_SANITIZERS_H
#define KESBASE_TESTS_SUPPORT_SANITIZERS_H

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kUnderThreadSanitizer = __has_feature(thread_sanitizer);
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

#endif  // KESBASE_TESTS_SUPPORT_SANITIZERS_H

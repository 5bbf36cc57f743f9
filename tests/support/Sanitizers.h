// SPDX-License-Identifier: MIT
// Whether the tests run under ThreadSanitizer, which slows every memory access and lock by a
// large factor: threaded tests run fewer rounds there.
#ifndef KESBASE_TESTS_SUPPORT_SANITIZERS_H
#define KESBASE_TESTS_SUPPORT_SANITIZERS_H

#include "wexautil/internal/Compiler.h"

inline constexpr bool kUnderThreadSanitizer = WEXAUTIL_TSAN != 0;

#endif  // KESBASE_TESTS_SUPPORT_SANITIZERS_H

// SPDX-License-Identifier: MIT
// Runs a piece of a test on a new thread whose stack is 1 MB, the default of the library's home
// platform, so that a recursion proportional to the input shows as a crash here too.
#ifndef KESBASE_TESTS_HOSTILE_SMALLSTACK_H
#define KESBASE_TESTS_HOSTILE_SMALLSTACK_H

#include <cstddef>
#include <functional>

namespace hostile {

constexpr std::size_t kSmallStackBytes = 1024 * 1024;

/// Runs `body` on a thread with a stack of kSmallStackBytes and waits for it. False when the
/// thread could not be made.
bool runOnSmallStack(const std::function<void()>& body);

}  // namespace hostile

#endif  // KESBASE_TESTS_HOSTILE_SMALLSTACK_H

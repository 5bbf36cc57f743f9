// SPDX-License-Identifier: MIT
// Calls nested through user code that may go arbitrarily deep (a parent walk that calls an
// overriding getValue at every level, each waiting in its own frame for the answer above it),
// run on this thread with a stack budget: the caller's stack is used up to a small fixed
// budget, and past it the calls go on on fresh stacks of the library's own, one after the
// other. So a chain of any length needs no more of the caller's stack than the budget, and
// every call that runs on a fresh stack starts with at least half of one below it.
//
// A fresh stack is as large as a thread's default stack, reserved and made resident only as it
// is touched (it costs what a walk uses), with a region below it that faults on any access, so
// an overflow faults at once and never writes over other memory. One interface; the switch and
// the stacks have two implementations picked at build time: FreshStack_posix.cpp (ucontext over
// a mapping of its own, with the sanitizers and valgrind told of each switch) and
// FreshStack_win32.cpp (fibers, whose stacks Windows reserves and guards so). The budget is in
// FreshStack.cpp. The base layer's interface to the dictionary layer; not installed, not
// exported.
#ifndef KESBASE_STD_BASE_INTERNAL_FRESHSTACK_H
#define KESBASE_STD_BASE_INTERNAL_FRESHSTACK_H

#include <cstddef>
#include <cstdint>

namespace kesbase_base {

/// The most of the caller's stack that the calls nested through callWithStackRoom take before
/// they move to fresh stacks.
inline constexpr std::uintptr_t kCallerStackBudget = 64 * 1024;

/// Runs body(context) on this thread and returns when it returns; an exception it raises
/// reaches the caller. Nested calls of this function (from inside `body`) stay on the caller's
/// stack within kCallerStackBudget of the outermost one, then on a fresh stack until half of it
/// is used, then on the next fresh stack, and so on. Raises std::bad_alloc when a fresh stack is
/// needed and cannot be had.
void callWithStackRoom(void (*body)(void* context), void* context);

/// The size of a fresh stack: a thread's default stack size on this platform (never less
/// than 1 MiB).
std::size_t freshStackBytes();

/// Runs body(context) on a new stack of freshStackBytes(), on this thread, and returns when it
/// returns; an exception it raises is raised here again once the stack is given back. Raises
/// std::bad_alloc when the stack cannot be had. The platform's half of callWithStackRoom.
void runOnFreshStack(void (*body)(void* context), void* context);

/// An address inside the calling function's frame, for measuring how deep the stack has grown
/// (stacks grow down on every platform the library is built for).
#if defined(__GNUC__) || defined(__clang__)
#define KESBASE_STACK_ADDRESS() reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))
#else
#error "KESBASE_STACK_ADDRESS needs the frame address of the compiler"
#endif

}  // namespace kesbase_base

#endif  // KESBASE_STD_BASE_INTERNAL_FRESHSTACK_H

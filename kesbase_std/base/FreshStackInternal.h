// SPDX-License-Identifier: MIT
// Running a call on a stack of its own, on the calling thread. A parent walk that must call an
// overriding getValue while an outer one waits for its answer nests one frame per such parent;
// past a budget it goes on on a fresh stack, so a chain of any length needs no more of the
// caller's stack than the budget. One interface, two implementations picked at build time:
// FreshStack_posix.cpp (ucontext, with the sanitizers told of each switch) and
// FreshStack_win32.cpp (fibers). The base layer's interface to the dictionary layer; not
// installed, not exported.
#ifndef KESBASE_STD_BASE_FRESHSTACKINTERNAL_H
#define KESBASE_STD_BASE_FRESHSTACKINTERNAL_H

#include <cstddef>
#include <cstdint>

namespace kesbase_base {

/// Runs body(context) on a new stack of `byteCount` bytes, on this thread, and returns when it
/// returns; an exception it raises is raised here again once the stack is given back. Raises
/// std::bad_alloc when the stack cannot be had.
void runOnFreshStack(void (*body)(void* context), void* context, std::size_t byteCount);

/// An address inside the calling function's frame, for measuring how deep the stack has grown
/// (stacks grow down on every platform the library is built for).
#if defined(__GNUC__) || defined(__clang__)
#define KESBASE_STACK_ADDRESS() reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))
#else
#error "KESBASE_STACK_ADDRESS needs the frame address of the compiler"
#endif

}  // namespace kesbase_base

#endif  // KESBASE_STD_BASE_FRESHSTACKINTERNAL_H

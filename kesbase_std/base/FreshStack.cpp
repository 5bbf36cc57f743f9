// SPDX-License-Identifier: MIT
// The stack budget of callWithStackRoom; the switch and the stacks are the platform's
// (FreshStack_posix.cpp, FreshStack_win32.cpp).
// The header this file implements comes first, as in every split source; its name is not
// this file's stem, so the formatter is told not to sort it.
// clang-format off
#include "kesbase_std/base/internal/FreshStack.h"
// clang-format on

#include <cstdint>

namespace {

// The lowest stack address the calls under way on this thread may reach before the next one
// moves to a fresh stack; 0 while none is under way. Trivial on purpose: no thread-exit
// destructor (see dictionary/Release.cpp).
thread_local std::uintptr_t stackFloor = 0;

struct FreshCall {
  void (*body)(void*);
  void* context;
};

// The first call on a fresh stack: the calls nested in it may take half of the stack, so the
// last of them still starts with the other half below it.
void startOnFreshStack(void* context) {
  const auto* call = static_cast<const FreshCall*>(context);
  stackFloor = KESBASE_STACK_ADDRESS() - kesbase_base::freshStackBytes() / 2;
  call->body(call->context);
}

}  // namespace

void kesbase_base::callWithStackRoom(void (*body)(void*), void* context) {
  const std::uintptr_t here = KESBASE_STACK_ADDRESS();
  // The floor of the calls under way is put back however this one ends.
  struct RestoreFloor {
    std::uintptr_t saved;
    ~RestoreFloor() { stackFloor = saved; }
  } const restore{stackFloor};
  if (stackFloor == 0) {
    stackFloor = here > kCallerStackBudget ? here - kCallerStackBudget : 1;
  } else if (here < stackFloor) {
    FreshCall call{body, context};
    runOnFreshStack(&startOnFreshStack, &call);
    return;
  }
  body(context);
}

// SPDX-License-Identifier: MIT
// runOnFreshStack over ucontext. The stack is a heap block; an exception of the body is caught
// on the fresh stack (unwinding never crosses a switch) and raised again on the caller's. The
// sanitizers that keep a shadow of the stack are told of each switch, and valgrind of the
// block, so that neither mistakes the switch for a wild stack pointer.
// The header this file implements comes first, as in every split source; its name is not
// this file's stem, so the formatter is told not to sort it.
// clang-format off
#include "kesbase_std/base/FreshStackInternal.h"
// clang-format on

#include <ucontext.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "wexautil/CompilerInternal.h"

#if WEXAUTIL_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#if WEXAUTIL_TSAN
#include <sanitizer/tsan_interface.h>
#endif
#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define KESBASE_FRESH_STACK_VALGRIND 1
#endif
#endif

namespace {

struct Switch {
  ucontext_t caller;
  ucontext_t callee;
  void (*body)(void*);
  void* context;
  std::exception_ptr error;
  // AddressSanitizer: the caller's stack, learnt on arrival, and the fake stack of the caller.
  const void* callerBottom = nullptr;
  std::size_t callerSize = 0;
  void* callerFakeStack = nullptr;
  // ThreadSanitizer: the caller's fiber and the fresh one.
  void* callerFiber = nullptr;
  void* freshFiber = nullptr;
};

void startSwitch(void** fakeStackSave, const void* bottom, std::size_t size) {
#if WEXAUTIL_ASAN
  __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#else
  (void)fakeStackSave;
  (void)bottom;
  (void)size;
#endif
}

void finishSwitch(void* fakeStackSave, const void** oldBottom, std::size_t* oldSize) {
#if WEXAUTIL_ASAN
  __sanitizer_finish_switch_fiber(fakeStackSave, oldBottom, oldSize);
#else
  (void)fakeStackSave;
  (void)oldBottom;
  (void)oldSize;
#endif
}

void switchFiber(void* fiber) {
#if WEXAUTIL_TSAN
  __tsan_switch_to_fiber(fiber, 0);
#else
  (void)fiber;
#endif
}

// makecontext passes int arguments only: the Switch's address comes in two halves.
void freshEntry(unsigned int low, unsigned int high) {
  auto* s = reinterpret_cast<Switch*>((static_cast<std::uintptr_t>(high) << 32) |
                                      static_cast<std::uintptr_t>(low));
  finishSwitch(nullptr, &s->callerBottom, &s->callerSize);
  try {
    s->body(s->context);
  } catch (...) {
    s->error = std::current_exception();
  }
  // This stack is done with: no fake stack of it is kept.
  startSwitch(nullptr, s->callerBottom, s->callerSize);
  switchFiber(s->callerFiber);
  swapcontext(&s->callee, &s->caller);
}

}  // namespace

void kesbase_base::runOnFreshStack(void (*body)(void*), void* context, std::size_t byteCount) {
  const std::unique_ptr<char[]> stack(new char[byteCount]);
  Switch s;
  s.body = body;
  s.context = context;
  if (getcontext(&s.callee) != 0) throw std::bad_alloc();
  s.callee.uc_stack.ss_sp = stack.get();
  s.callee.uc_stack.ss_size = byteCount;
  s.callee.uc_link = nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(&s);
  makecontext(&s.callee, reinterpret_cast<void (*)()>(&freshEntry), 2,
              static_cast<unsigned int>(address & 0xffffffffu),
              static_cast<unsigned int>(address >> 32));
#if defined(KESBASE_FRESH_STACK_VALGRIND)
  const unsigned stackId = VALGRIND_STACK_REGISTER(stack.get(), stack.get() + byteCount);
#endif
#if WEXAUTIL_TSAN
  s.callerFiber = __tsan_get_current_fiber();
  s.freshFiber = __tsan_create_fiber(0);
#endif
  startSwitch(&s.callerFakeStack, stack.get(), byteCount);
  switchFiber(s.freshFiber);
  swapcontext(&s.caller, &s.callee);
  finishSwitch(s.callerFakeStack, nullptr, nullptr);
#if WEXAUTIL_TSAN
  __tsan_destroy_fiber(s.freshFiber);
#endif
#if defined(KESBASE_FRESH_STACK_VALGRIND)
  VALGRIND_STACK_DEREGISTER(stackId);
#endif
  if (s.error) std::rethrow_exception(s.error);
}

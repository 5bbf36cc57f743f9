// SPDX-License-Identifier: MIT
// runOnFreshStack over fibers. A thread that is not a fiber yet becomes one for the call and
// turns back into a plain thread afterwards; an exception of the body is caught on the fiber
// (unwinding never crosses a switch) and raised again on the caller's stack.
// The header this file implements comes first, as in every split source; its name is not
// this file's stem, so the formatter is told not to sort it.
// clang-format off
#include "kesbase_std/base/FreshStackInternal.h"
// clang-format on

#include <exception>
#include <new>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

struct Switch {
  void* caller;
  void (*body)(void*);
  void* context;
  std::exception_ptr error;
};

VOID CALLBACK freshEntry(PVOID parameter) {
  auto* s = static_cast<Switch*>(parameter);
  try {
    s->body(s->context);
  } catch (...) {
    s->error = std::current_exception();
  }
  SwitchToFiber(s->caller);
}

}  // namespace

void kesbase_base::runOnFreshStack(void (*body)(void*), void* context, std::size_t byteCount) {
  Switch s{nullptr, body, context, nullptr};
  const bool wasFiber = IsThreadAFiber() != FALSE;
  s.caller = wasFiber ? GetCurrentFiber() : ConvertThreadToFiber(nullptr);
  if (s.caller == nullptr) throw std::bad_alloc();
  void* fresh = CreateFiberEx(0, byteCount, FIBER_FLAG_FLOAT_SWITCH, &freshEntry, &s);
  if (fresh != nullptr) {
    SwitchToFiber(fresh);
    DeleteFiber(fresh);
  }
  if (!wasFiber) ConvertFiberToThread();
  if (fresh == nullptr) throw std::bad_alloc();
  if (s.error) std::rethrow_exception(s.error);
}

// SPDX-License-Identifier: MIT
// runOnFreshStack over fibers. A fiber's stack is reserved at the size a thread gets by default
// (the executable's stack reserve) and committed as it is touched, below a guard page, so an
// overflow raises the stack-overflow exception at once. A thread that is not a fiber yet
// becomes one for the call and turns back into a plain thread afterwards; an exception of the
// body is caught on the fiber (unwinding never crosses a switch) and raised again on the
// caller's stack.
// The header this file implements comes first, as in every split source; its name is not
// this file's stem, so the formatter is told not to sort it.
// clang-format off
#include "kesbase_std/base/internal/FreshStack.h"
// clang-format on

#include <exception>
#include <new>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr std::size_t kLeastStackBytes = 1024 * 1024;

// The stack reserve of the process's executable: what CreateThread and CreateFiber give a
// stack of unstated size.
std::size_t threadDefaultStackBytes() {
  const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  std::size_t bytes = 0;
  if (image != nullptr) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    bytes = static_cast<std::size_t>(nt->OptionalHeader.SizeOfStackReserve);
  }
  return bytes < kLeastStackBytes ? kLeastStackBytes : bytes;
}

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

std::size_t kesbase_base::freshStackBytes() {
  static const std::size_t bytes = threadDefaultStackBytes();
  return bytes;
}

void kesbase_base::runOnFreshStack(void (*body)(void*), void* context) {
  Switch s{nullptr, body, context, nullptr};
  const bool wasFiber = IsThreadAFiber() != FALSE;
  s.caller = wasFiber ? GetCurrentFiber() : ConvertThreadToFiber(nullptr);
  if (s.caller == nullptr) throw std::bad_alloc();
  void* fresh = CreateFiberEx(0, freshStackBytes(), FIBER_FLAG_FLOAT_SWITCH, &freshEntry, &s);
  if (fresh != nullptr) {
    SwitchToFiber(fresh);
    DeleteFiber(fresh);
  }
  if (!wasFiber) ConvertFiberToThread();
  if (fresh == nullptr) throw std::bad_alloc();
  if (s.error) std::rethrow_exception(s.error);
}

// SPDX-License-Identifier: MIT
// runOnFreshStack over ucontext. The stack is a private anonymous mapping of its own, as large
// as a thread's default stack: its pages become resident only as they are touched, and a
// region below it that allows no access makes an overflow fault at once. It is unmapped once
// the call returns, so it keeps nothing. An exception of the body is caught on
// the fresh stack (unwinding never crosses a switch) and raised again on the caller's. The
// sanitizers that keep a shadow of the stack are told of each switch, and valgrind of the
// stack, so that neither mistakes the switch for a wild stack pointer.
// The header this file implements comes first, as in every split source; its name is not
// this file's stem, so the formatter is told not to sort it.
// clang-format off
#include "kesbase_std/base/internal/FreshStack.h"
// clang-format on

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <new>

#include "wexautil/internal/Compiler.h"

#if WEXAUTIL_ASAN
#include <sanitizer/asan_interface.h>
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

constexpr std::size_t kLeastStackBytes = 1024 * 1024;
// Below each stack: no access. Larger than a page, so that a frame of up to this size that
// steps over the stack's end without probing its pages still lands in it.
constexpr std::size_t kGuardBytes = 64 * 1024;

// What a thread made without a stack size gets: glibc's default for new threads, else the
// soft stack limit; at least kLeastStackBytes, rounded up to whole pages.
std::size_t threadDefaultStackBytes() {
  std::size_t bytes = 0;
#if defined(__GLIBC__)
  pthread_attr_t defaults;
  if (pthread_getattr_default_np(&defaults) == 0) {
    if (pthread_attr_getstacksize(&defaults, &bytes) != 0) bytes = 0;
    pthread_attr_destroy(&defaults);
  }
#endif
  if (bytes == 0) {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      bytes = static_cast<std::size_t>(limit.rlim_cur);
    }
  }
  if (bytes < kLeastStackBytes) bytes = kLeastStackBytes;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// The mapping of one fresh stack, the guard region at its low end; unmapped when it goes.
class StackMapping {
 public:
  explicit StackMapping(std::size_t stackBytes) : bytes(kGuardBytes + stackBytes) {
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    block = static_cast<char*>(at);
    if (mprotect(block, kGuardBytes, PROT_NONE) != 0) {
      munmap(block, bytes);
      throw std::bad_alloc();
    }
  }
  StackMapping(const StackMapping&) = delete;
  StackMapping& operator=(const StackMapping&) = delete;
  ~StackMapping() {
#if WEXAUTIL_ASAN
    // Frames left poisoned in the shadow must not outlive the mapping: the next one may be
    // made at the same address.
    ASAN_UNPOISON_MEMORY_REGION(stack(), bytes - kGuardBytes);
#endif
    munmap(block, bytes);
  }
  char* stack() const { return block + kGuardBytes; }

 private:
  std::size_t bytes;  ///< the guard region and the stack
  char* block = nullptr;
};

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

std::size_t kesbase_base::freshStackBytes() {
  static const std::size_t bytes = threadDefaultStackBytes();
  return bytes;
}

void kesbase_base::runOnFreshStack(void (*body)(void*), void* context) {
  const std::size_t byteCount = freshStackBytes();
  const StackMapping mapping(byteCount);
  char* const stack = mapping.stack();
  Switch s;
  s.body = body;
  s.context = context;
  if (getcontext(&s.callee) != 0) throw std::bad_alloc();
  s.callee.uc_stack.ss_sp = stack;
  s.callee.uc_stack.ss_size = byteCount;
  s.callee.uc_link = nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(&s);
  makecontext(&s.callee, reinterpret_cast<void (*)()>(&freshEntry), 2,
              static_cast<unsigned int>(address & 0xffffffffu),
              static_cast<unsigned int>(address >> 32));
#if defined(KESBASE_FRESH_STACK_VALGRIND)
  const unsigned stackId = VALGRIND_STACK_REGISTER(stack, stack + byteCount);
#endif
#if WEXAUTIL_TSAN
  s.callerFiber = __tsan_get_current_fiber();
  s.freshFiber = __tsan_create_fiber(0);
#endif
  startSwitch(&s.callerFakeStack, stack, byteCount);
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

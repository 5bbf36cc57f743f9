// SPDX-License-Identifier: MIT
// The failing allocator. One test thread allocates at a time; the counters are relaxed atomics
// so that stray threads of the test framework stay harmless.
#include "FailingAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "wexautil/TStr.h"
#include "wexautil/internal/Compiler.h"

#if !(WEXAUTIL_ASAN || WEXAUTIL_TSAN || WEXAUTIL_MSAN) && !defined(_WIN32) && defined(__GLIBC__)
#define KESBASE_COUNT_MALLOC 1
#endif

namespace {

std::atomic<std::int64_t> failAt{0};  ///< allocation number that fails; 0: none
std::atomic<std::int64_t> seen{0};    ///< allocations since arm()
std::atomic<bool> didFire{false};
std::atomic<std::int64_t> live{0};

/// Counts one allocation; true when it is the one to fail.
bool failNow() {
  const std::int64_t n = seen.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n == failAt.load(std::memory_order_relaxed)) {
    didFire.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

}  // namespace

#ifdef KESBASE_COUNT_MALLOC
#include "tests/support/LibcMalloc.h"

extern "C" {
void* malloc(std::size_t n) {
  if (failNow()) return nullptr;
  void* p = __libc_malloc(n);
  if (p != nullptr) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void* calloc(std::size_t n, std::size_t size) {
  if (failNow()) return nullptr;
  void* p = __libc_calloc(n, size);
  if (p != nullptr) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void* realloc(void* p, std::size_t n) {
  if (p == nullptr) return malloc(n);
  if (n == 0) {
    free(p);
    return nullptr;
  }
  if (failNow()) return nullptr;  // the old block stays
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p == nullptr) return;
  live.fetch_sub(1, std::memory_order_relaxed);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) {
  if (failNow()) return nullptr;
  void* p = __libc_memalign(alignment, n);
  if (p != nullptr) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}  // extern "C"
#endif

namespace {
// Not inlined: an optimiser that sees free() of a block from operator new warns of a mismatch.
[[gnu::noinline]] void* newBlock(std::size_t size) {
#ifndef KESBASE_COUNT_MALLOC
  if (failNow()) return nullptr;  // malloc is a tool's: operator new counts for itself
#endif
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every form but the aligned ones, so that no block crosses between this program's functions
// and a tool's.
void* operator new(std::size_t size) {
  if (void* p = newBlock(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = newBlock(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return newBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return newBlock(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

void failing::arm(std::int64_t n) {
  seen.store(0, std::memory_order_relaxed);
  didFire.store(false, std::memory_order_relaxed);
  failAt.store(n, std::memory_order_relaxed);
}
bool failing::fired() { return didFire.load(std::memory_order_relaxed); }
std::int64_t failing::allocationsSinceArm() { return seen.load(std::memory_order_relaxed); }
std::int64_t failing::liveBlocks() { return live.load(std::memory_order_relaxed); }
bool failing::mallocCounted() {
#ifdef KESBASE_COUNT_MALLOC
  return true;
#else
  return false;
#endif
}
bool failing::newServesLibraries() {
  const TStr text("a text long enough for a heap block of its own");
  arm(0);
  { const TStr copy(text); }
  return allocationsSinceArm() >= 1;
}

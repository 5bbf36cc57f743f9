// SPDX-License-Identifier: MIT
// Counting allocator of the benchmark program. The program defines malloc, calloc, realloc and
// free (and the aligned forms) and forwards them to the C library's own allocator, so every heap
// allocation of the program and of the libraries it loads, through operator new or directly, is
// counted, while mallinfo2 still reports the real heap. The benchmark is single-threaded; the
// counter is relaxed-atomic so that Google Benchmark's own threads stay harmless.
#include "bench/bench_alloc.h"

#include <atomic>
#include <cstddef>

#include "tests/support/LibcMalloc.h"

namespace {
std::atomic<std::uint64_t> allocations{0};
void count() { allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

std::uint64_t benchAllocationCount() { return allocations.load(std::memory_order_relaxed); }

extern "C" {

void* malloc(std::size_t n) {
  count();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  count();
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(std::size_t alignment, std::size_t n) {
  count();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  count();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  count();
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

}  // extern "C"

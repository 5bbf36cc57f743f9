// SPDX-License-Identifier: MIT
// The benchmark program's allocation counter (bench_alloc.cpp).
#ifndef KESBASE_BENCH_BENCH_ALLOC_H
#define KESBASE_BENCH_BENCH_ALLOC_H

#include <cstdint>

/// Heap allocations (malloc, calloc, realloc, aligned forms, operator new) made so far.
std::uint64_t benchAllocationCount();

#endif  // KESBASE_BENCH_BENCH_ALLOC_H

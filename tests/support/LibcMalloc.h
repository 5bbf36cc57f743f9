// SPDX-License-Identifier: MIT
// The C library's own allocator entry points (glibc), for programs that define malloc and its
// kin themselves, to count or fail allocations, and hand the real work on.
#ifndef KESBASE_TESTS_SUPPORT_LIBCMALLOC_H
#define KESBASE_TESTS_SUPPORT_LIBCMALLOC_H

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

#endif  // KESBASE_TESTS_SUPPORT_LIBCMALLOC_H

// SPDX-License-Identifier: MIT
// An allocator that fails on demand: this program's operator new, and outside sanitizer builds
// its malloc, calloc, realloc and aligned forms (which the library's services use), count every
// allocation and fail the one chosen by arm(). Blocks alive are counted at the malloc level.
#ifndef KESBASE_TESTS_ALLOCATION_FAILINGALLOCATOR_H
#define KESBASE_TESTS_ALLOCATION_FAILINGALLOCATOR_H

#include <cstdint>

namespace failing {

/// Makes the `n`th allocation from now (1 is the next one) fail; 0 disarms.
void arm(std::int64_t n);
/// Whether the armed failure happened since arm().
bool fired();
/// Allocations seen since arm(), whether armed or not.
std::int64_t allocationsSinceArm();
/// Blocks alive that this program's allocator handed out (meaningful when mallocCounted()).
std::int64_t liveBlocks();
/// Whether malloc and its kin are this program's (not a sanitizer's), so that the services'
/// allocations fail too and liveBlocks() counts every block.
bool mallocCounted();
/// Whether this program's operator new serves the libraries (false under valgrind, which puts
/// its own in place, and on Windows, where each DLL has its own).
bool newServesLibraries();

}  // namespace failing

#endif  // KESBASE_TESTS_ALLOCATION_FAILINGALLOCATOR_H

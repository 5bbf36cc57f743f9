// SPDX-License-Identifier: MIT
// The memory service: zero-filled raw blocks from the C heap, for callers that build C-style
// records and buffers. Blocks are plain malloc blocks, so memory_free is free() and a block
// may also be released by any code that frees with the C heap.
#include "wexautil/memory.h"

#include <cstdlib>
#include <new>

#include "wexautil/internal/BadAlloc.h"

extern "C" {

void* memory_allocate(std::uint32_t byteCount) {
  // calloc(0) may legally return null; a one-byte block keeps "never null" for an empty request.
  void* block = std::calloc(byteCount == 0 ? 1 : byteCount, 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void memory_free(void* block) { std::free(block); }

}  // extern "C"

[[noreturn]] void wexautil::internal::throwBadAlloc() { throw std::bad_alloc(); }

// The memory service: zero-filled raw blocks for C-style callers, from the C heap.
#include "wexautil/memory.h"

#include <cstdlib>
#include <new>

extern "C" {

void* memory_allocate(std::uint32_t byteCount) {
  // calloc(…, 0) may return null legitimately; one byte keeps "null means failure" true.
  void* block = std::calloc(1, byteCount == 0 ? 1 : byteCount);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void memory_free(void* block) { std::free(block); }

}  // extern "C"

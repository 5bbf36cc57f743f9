// SPDX-License-Identifier: MIT
// The memory service: raw blocks for C-style callers (hook records, UTF-8 and UTF-16 buffers).
/// \file
#ifndef WEXAUTIL_MEMORY_H
#define WEXAUTIL_MEMORY_H

#include <cstdint>

#include "wexautil/WexaUtilExport.h"

extern "C" {

/// A block of `byteCount` bytes, zero-filled. Never returns null: when the memory cannot be had
/// the standard allocation exception (std::bad_alloc) is raised. 0 bytes gives a valid block.
WEXAUTIL_API void* memory_allocate(std::uint32_t byteCount);
/// Frees a block from memory_allocate (or from TStr::utf8_alloc / utf16_alloc); null is ignored.
WEXAUTIL_API void memory_free(void* block);

}  // extern "C"

#endif  // WEXAUTIL_MEMORY_H

// SPDX-License-Identifier: MIT
// Small blocks kept per thread: a block of up to kSmallBlockBytes that a thread frees is kept
// in that thread's cache, a bounded number for each size, and handed out again by the thread's
// next request of that size without a call of the allocator beneath. Readers make and free many
// small blocks in bursts (a line of 10,000 entries: a string value's holder, its text, a nested
// dictionary's private block), which overflow the C library's own small per-thread caches.
//
// Every block is an ordinary ::operator new block of its size class (16 … kSmallBlockBytes bytes
// in steps of 16), whoever asks and whether or not the cache is in use, so a block may be freed
// on any thread: it joins that thread's cache, or goes back to ::operator delete when the cache
// holds enough of its size. A thread's cache gives every block back when the thread ends. The
// cache is not used on Windows (a thread's end is not seen there without a thread-exit callback,
// which the loader runs where emulated thread-locals have been seen to hang), under
// AddressSanitizer (which then sees every block's own bounds and lifetime), nor when the
// environment variable KESBASE_NO_BLOCK_CACHE is set and not empty when the library loads
// (the allocation-failure tests, which fail and count each block the allocator hands out).
//
// Shared by the two libraries, which are built and shipped together; not installed.
#ifndef WEXAUTIL_INTERNAL_SMALLBLOCKS_H
#define WEXAUTIL_INTERNAL_SMALLBLOCKS_H

#include <cstddef>

#include "wexautil/WexaUtilExport.h"

namespace wexautil::internal {

/// The largest block the cache keeps; larger requests go to ::operator new and ::operator
/// delete as they are.
inline constexpr std::size_t kSmallBlockBytes = 128;

}  // namespace wexautil::internal

/// A block of at least `bytes` bytes (any size; 0 counts as 1), aligned as ::operator new aligns
/// it. Raises std::bad_alloc when there is no memory.
WEXAUTIL_API void* wexautil_small_allocate(std::size_t bytes);
/// Gives back a block from wexautil_small_allocate(bytes), with the same `bytes`, on any thread.
/// Null does nothing.
WEXAUTIL_API void wexautil_small_free(void* block, std::size_t bytes) noexcept;

#endif  // WEXAUTIL_INTERNAL_SMALLBLOCKS_H

// SPDX-License-Identifier: MIT
// The cell pool of a hash map: lines that each hold both cells of one entry, the key's first
// and the value pairedValueOffset bytes after it, carved from blocks the pool makes and frees
// whole. A line keeps its address until it is given back, so a cell never moves. The pool's
// state is two words in its owner (CellPool); the shape of its lines comes from the key and
// value sizes, which the owner keeps anyway. Blocks hold 1, then 3, then twice as many lines as
// the block before, up to 1024; lines of large blocks are 64-byte aligned, so a short key, its
// bytes and its value sit in one cache line. A block its owner made (a map's header block) may
// be adopted as the pool's first, and is never freed by it. Under AddressSanitizer a free line
// is poisoned, so a use of a cell after its entry went is reported as one of a freed heap block.
//
// The hooks' side: while the map runs the hooks of one entry, the half line on offer to the
// next hook that allocates (hashmap_cell_allocate) and the line whose cells are being destroyed
// (whose frees give nothing back) are a thread-local context, set around those calls and
// restored after them, so hooks that run another map's calls nest.
//
// Internal to wexautil: not installed.
#ifndef WEXAUTIL_INTERNAL_CELLPOOL_H
#define WEXAUTIL_INTERNAL_CELLPOOL_H

#include <cstddef>
#include <cstdint>

#include "wexautil/internal/Compiler.h"

#if WEXAUTIL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace wexautil::internal {

/// A pool: its newest block (the block's size class in the low bits), and its free lines, a
/// list linked through the first word of each free line. Zero-initialised, an empty pool.
struct CellPool {
  void* blocks;
  void* freeLines;
};

/// The lines of a pool: the bytes of a line (0: such cells are not pooled) and of its key half.
struct LineShape {
  std::uint32_t bytes;
  std::uint32_t keyHalf;
};

/// The lines for a key of `keySize` and a value of `valueSize` bytes: each half rounded up to 8;
/// none for a line above 256 bytes or an empty half.
constexpr LineShape lineShapeFor(std::uint32_t keySize, std::uint32_t valueSize) noexcept {
  const std::uint32_t keyHalf = (keySize + 7u) & ~7u;
  const std::uint32_t bytes = keyHalf + ((valueSize + 7u) & ~7u);
  if (bytes > 256 || keySize == 0 || valueSize == 0) return LineShape{0, 0};
  return LineShape{bytes, keyHalf};
}

/// A free line of `pool` (raw memory of `lineBytes`, the pool's shape.bytes, not 0) when the
/// pool holds one, else null: the step of takeLine that needs no new block, inline for the
/// callers that place an entry without a call.
WEXAUTIL_ALWAYS_INLINE char* takeFreeLine(CellPool& pool, std::uint32_t lineBytes) noexcept {
  auto* line = static_cast<char*>(pool.freeLines);
  if (line == nullptr) return nullptr;
#if WEXAUTIL_ASAN
  ASAN_UNPOISON_MEMORY_REGION(line, lineBytes);
#else
  static_cast<void>(lineBytes);
#endif
  pool.freeLines = *reinterpret_cast<void**>(line);
  return line;
}

/// A free line of `pool` (raw memory of shape.bytes), or null when shape.bytes is 0. Raises
/// std::bad_alloc, the pool unchanged, when a new block cannot be had.
char* takeLine(CellPool& pool, const LineShape& shape);
/// Gives back a line of `pool` that takeLine gave.
void giveLine(CellPool& pool, const LineShape& shape, char* line) noexcept;

/// The most lines a block adopted by adoptBlock may hold.
inline constexpr std::uint32_t kMaxAdoptedLines = 16;
/// The bytes of a block of `lines` lines for adoptBlock.
std::size_t adoptedBlockBytes(const LineShape& shape, std::uint32_t lines) noexcept;
/// Makes `block` (16-byte aligned, adoptedBlockBytes long, owned by the caller and outliving
/// the pool's use of it) the first block of the empty pool `pool`, its `lines` (1 …
/// kMaxAdoptedLines) lines all free. The pool never frees it.
void adoptBlock(CellPool& pool, const LineShape& shape, void* block, std::uint32_t lines) noexcept;

/// Frees every block of `pool` (but an adopted one) and empties it; no cell may be in use.
void releaseAll(CellPool& pool, const LineShape& shape) noexcept;
/// The bytes of the blocks of `pool`, the lines of an adopted one included.
std::uint64_t heldBytes(const CellPool& pool, const LineShape& shape) noexcept;

/// The hooks' context of this thread (see the file comment).
struct CellContext {
  char* offer;               ///< the cell on offer to the next allocation, or null
  std::uint32_t offerBytes;  ///< its size
  char* dying;               ///< the line whose cells are being destroyed, or null
  char* dyingEnd;            ///< its end
};
/// This thread's context, to restore later.
CellContext savedCells() noexcept;
/// Makes `context` this thread's again.
void restoreCells(const CellContext& context) noexcept;
/// Offers `cell` (null: none) of `bytes` bytes to the next allocation of this thread.
void offerCell(char* cell, std::uint32_t bytes) noexcept;
/// Makes `line` (null: none) of `bytes` bytes the one whose cells this thread's frees leave.
void setDyingLine(char* line, std::uint32_t bytes) noexcept;
/// A cell of `byteCount` bytes: the one on offer when it fits, else one from the heap (raises
/// std::bad_alloc).
void* serveCell(std::uint32_t byteCount);
/// Gives back a cell from serveCell (null is ignored): to the heap unless it lies in the dying
/// line.
void returnCell(void* cell) noexcept;

}  // namespace wexautil::internal

#endif  // WEXAUTIL_INTERNAL_CELLPOOL_H

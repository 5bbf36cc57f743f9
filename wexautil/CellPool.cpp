// SPDX-License-Identifier: MIT
// The cell pool (internal/CellPool.h). A block is one header word, then its lines: the word
// names the block made before it, with the block's size class in its low bits (blocks are
// 16-byte aligned), so the one-line block of a one-entry map is a 64-byte heap chunk. An
// adopted block is always the oldest, so it names none: its word holds its line count instead.
#include "wexautil/internal/CellPool.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "wexautil/internal/Compiler.h"

#if WEXAUTIL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace wexautil::internal {
namespace {

constexpr std::uint32_t kCacheLine = 64;
constexpr std::uint32_t kMaxBlockLines = 1024;
constexpr std::uint32_t kAlignedBlockLines = 16;  // blocks from this size on align their lines

struct PoolBlock {
  std::uintptr_t nextAndClass;  // or, in an adopted block, its line count and class
};
constexpr std::size_t kBlockHeader = sizeof(PoolBlock);
constexpr std::uintptr_t kClassMask = 15;
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "low bits of a block address are free");

// The class of an adopted block.
constexpr std::uint32_t kAdoptedClass = 14;

// Lines of a block of class k: 1, 3, 6, 12, … up to kMaxBlockLines.
std::uint32_t classLines(std::uint32_t k) {
  if (k == 0) return 1;
  const std::uint64_t lines = std::uint64_t{3} << (k - 1);
  return lines > kMaxBlockLines ? kMaxBlockLines : static_cast<std::uint32_t>(lines);
}
constexpr std::uint32_t kTopClass = 10;  // the first class of kMaxBlockLines lines

// A plain struct: trivially destructible, so no thread-exit work.
#if defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((tls_model("initial-exec")))
#endif
thread_local CellContext cellContext{nullptr, 0, nullptr, nullptr};

void poison(void* p, std::size_t bytes) {
#if WEXAUTIL_ASAN
  ASAN_POISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

void unpoison(void* p, std::size_t bytes) {
#if WEXAUTIL_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

PoolBlock* blockAt(std::uintptr_t word) { return reinterpret_cast<PoolBlock*>(word & ~kClassMask); }

// Where a block's lines are, and their stride.
struct BlockShape {
  std::uint32_t lines;
  std::uint32_t stride;
  bool aligned;
};
BlockShape shapeOf(const LineShape& line, std::uint32_t k) {
  const std::uint32_t lines = classLines(k);
  const bool aligned = lines >= kAlignedBlockLines && line.bytes <= kCacheLine;
  return BlockShape{lines, aligned ? kCacheLine : line.bytes, aligned};
}
char* linesOf(PoolBlock* block, const BlockShape& shape) {
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) + kBlockHeader;
  if (shape.aligned) start = (start + kCacheLine - 1) & ~std::uintptr_t{kCacheLine - 1};
  return reinterpret_cast<char*>(start);
}
std::size_t blockBytes(const BlockShape& shape) {
  return kBlockHeader + (shape.aligned ? kCacheLine - 1 : 0) +
         std::size_t{shape.lines} * shape.stride;
}

// Calls visit(block, shape, adopted) for each block of the pool, newest first.
template <class Visit>
void forEachBlock(const CellPool& pool, const LineShape& line, Visit&& visit) {
  for (auto word = reinterpret_cast<std::uintptr_t>(pool.blocks); word != 0;) {
    PoolBlock* block = blockAt(word);
    const std::uintptr_t own = block->nextAndClass;
    if ((word & kClassMask) == kAdoptedClass) {
      visit(block, BlockShape{static_cast<std::uint32_t>(own >> 4), line.bytes, false}, true);
      return;  // the oldest
    }
    visit(block, shapeOf(line, static_cast<std::uint32_t>(word & kClassMask)), false);
    word = own;
  }
}

// Makes `block`, of class `k` (its header word already set) and shape `shape`, the pool's
// newest block, its lines all free.
void pushBlock(CellPool& pool, const LineShape& line, PoolBlock* block, std::uint32_t k,
               const BlockShape& shape) {
  pool.blocks = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(block) | k);
  char* lines = linesOf(block, shape);
  // Threaded backwards, so lines are handed out in address order.
  for (std::uint32_t i = shape.lines; i-- > 0;) {
    giveLine(pool, line, lines + std::size_t{i} * shape.stride);
  }
}

// A new block of free lines, one class above the newest (after an adopted block, above the
// first class that holds as many lines). Unchanged when it throws.
void addBlock(CellPool& pool, const LineShape& line) {
  const auto head = reinterpret_cast<std::uintptr_t>(pool.blocks);
  std::uint32_t k = 0;
  if (head != 0) {
    k = static_cast<std::uint32_t>(head & kClassMask);
    if (k == kAdoptedClass) {
      const auto adopted = static_cast<std::uint32_t>(blockAt(head)->nextAndClass >> 4);
      for (k = 0; k < kTopClass && classLines(k) < adopted;) ++k;
    }
    if (k < kTopClass) ++k;
  }
  const BlockShape shape = shapeOf(line, k);
  auto* block = static_cast<PoolBlock*>(::operator new(blockBytes(shape)));
  block->nextAndClass = head;  // names the one before, with its class
  pushBlock(pool, line, block, k, shape);
}

}  // namespace

char* takeLine(CellPool& pool, const LineShape& shape) {
  if (shape.bytes == 0) return nullptr;
  if (pool.freeLines == nullptr) addBlock(pool, shape);
  return takeFreeLine(pool, shape.bytes);
}

void giveLine(CellPool& pool, const LineShape& shape, char* line) noexcept {
  WEXAUTIL_ASSERT(shape.bytes != 0 && line != nullptr, "a line this pool gave");
  unpoison(line, sizeof(void*));
  *reinterpret_cast<void**>(line) = pool.freeLines;
  pool.freeLines = line;
  poison(line, shape.bytes);
}

std::size_t adoptedBlockBytes(const LineShape& shape, std::uint32_t lines) noexcept {
  return kBlockHeader + std::size_t{lines} * shape.bytes;
}

void adoptBlock(CellPool& pool, const LineShape& shape, void* block, std::uint32_t lines) noexcept {
  WEXAUTIL_ASSERT(pool.blocks == nullptr && pool.freeLines == nullptr,
                  "an adopted block is the first of an empty pool");
  WEXAUTIL_ASSERT(lines >= 1 && lines <= kMaxAdoptedLines && shape.bytes != 0,
                  "1 … kMaxAdoptedLines lines of a pooled shape");
  WEXAUTIL_ASSERT((reinterpret_cast<std::uintptr_t>(block) & kClassMask) == 0,
                  "a block is 16-byte aligned");
  auto* own = static_cast<PoolBlock*>(block);
  own->nextAndClass = (std::uintptr_t{lines} << 4) | kAdoptedClass;
  pushBlock(pool, shape, own, kAdoptedClass, BlockShape{lines, shape.bytes, false});
}

void releaseAll(CellPool& pool, const LineShape& shape) noexcept {
  forEachBlock(pool, shape, [](PoolBlock* block, const BlockShape& blockShape, bool adopted) {
    unpoison(linesOf(block, blockShape), std::size_t{blockShape.lines} * blockShape.stride);
    if (!adopted) ::operator delete(block);  // that one is its owner's
  });
  pool.blocks = nullptr;
  pool.freeLines = nullptr;
}

std::uint64_t heldBytes(const CellPool& pool, const LineShape& shape) noexcept {
  std::uint64_t bytes = 0;
  forEachBlock(pool, shape, [&bytes](PoolBlock*, const BlockShape& blockShape, bool) {
    bytes += blockBytes(blockShape);
  });
  return bytes;
}

CellContext savedCells() noexcept { return cellContext; }

void restoreCells(const CellContext& context) noexcept { cellContext = context; }

void offerCell(char* cell, std::uint32_t bytes) noexcept {
  cellContext.offer = cell;
  cellContext.offerBytes = bytes;
}

void setDyingLine(char* line, std::uint32_t bytes) noexcept {
  cellContext.dying = line;
  cellContext.dyingEnd = line != nullptr ? line + bytes : nullptr;
}

void* serveCell(std::uint32_t byteCount) {
  CellContext& context = cellContext;
  if (context.offer != nullptr && byteCount <= context.offerBytes) {
    char* cell = context.offer;
    context.offer = nullptr;
    return cell;
  }
  return ::operator new(byteCount);
}

void returnCell(void* cell) noexcept {
  if (cell == nullptr) return;
  const CellContext& context = cellContext;
  const auto* at = static_cast<const char*>(cell);
  if (at >= context.dying && at < context.dyingEnd) return;  // its line goes back whole
  ::operator delete(cell);
}

}  // namespace wexautil::internal

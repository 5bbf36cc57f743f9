// SPDX-License-Identifier: MIT
// The cell pool on its own: lines that keep their addresses, blocks that grow and go whole, an
// adopted block its owner frees, and the hooks' context that serves and takes back cells.
#include "wexautil/internal/CellPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "wexautil/internal/Compiler.h"

#if WEXAUTIL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using wexautil::internal::CellPool;
using wexautil::internal::LineShape;
using wexautil::internal::lineShapeFor;

TEST(CellPool, LineShapesRoundEachHalfAndPoolOnlyWhatFits) {
  struct Row {
    std::uint32_t key, value, bytes, keyHalf;
  };
  for (const Row& row :
       {Row{24, 24, 48, 24}, Row{24, 8, 32, 24}, Row{1, 1, 16, 8}, Row{13, 3, 24, 16},
        Row{128, 128, 256, 128}, Row{129, 128, 0, 0}, Row{0, 8, 0, 0}, Row{8, 0, 0, 0}}) {
    const LineShape shape = lineShapeFor(row.key, row.value);
    EXPECT_EQ(shape.bytes, row.bytes) << row.key << "+" << row.value;
    EXPECT_EQ(shape.keyHalf, row.keyHalf) << row.key << "+" << row.value;
  }
}

// Lines are distinct, writable, 8-byte aligned, 64-byte aligned in large blocks of short lines,
// and keep their addresses while the pool grows; a given-back line is the next one taken; the
// held bytes grow by blocks and go to zero with releaseAll (the leak checkers see the rest).
TEST(CellPool, LinesStayPutWhileThePoolGrowsAndGoBackWhole) {
  for (const LineShape shape : {lineShapeFor(24, 24), lineShapeFor(8, 8), lineShapeFor(96, 64)}) {
    SCOPED_TRACE(shape.bytes);
    CellPool pool{};
    EXPECT_EQ(wexautil::internal::heldBytes(pool, shape), 0u);
    std::vector<char*> lines;
    std::set<char*> distinct;
    std::uint64_t held = 0;
    for (int i = 0; i < 3000; ++i) {
      char* line = wexautil::internal::takeLine(pool, shape);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(line) % 8, 0u);
      if (i >= 100 && shape.bytes <= 64) {  // past the first small blocks
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(line) % 64, 0u) << i;
      }
      for (std::uint32_t b = 0; b < shape.bytes; ++b) line[b] = static_cast<char>(i);
      lines.push_back(line);
      distinct.insert(line);
      const std::uint64_t now = wexautil::internal::heldBytes(pool, shape);
      EXPECT_GE(now, held);
      held = now;
    }
    EXPECT_EQ(distinct.size(), lines.size());
    EXPECT_GE(held, std::uint64_t{shape.bytes} * lines.size());
    EXPECT_LE(held, std::uint64_t{64 + shape.bytes} * lines.size() + 1024 * (64 + shape.bytes));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i][0], static_cast<char>(i)) << "a line kept its contents and address";
    }
    wexautil::internal::giveLine(pool, shape, lines[7]);
#if WEXAUTIL_ASAN
    EXPECT_TRUE(__asan_address_is_poisoned(lines[7] + shape.bytes - 1)) << "a free line";
#endif
    EXPECT_EQ(wexautil::internal::takeLine(pool, shape), lines[7]) << "the line given back";
    EXPECT_EQ(wexautil::internal::heldBytes(pool, shape), held) << "no block for it";
    wexautil::internal::releaseAll(pool, shape);
    EXPECT_EQ(wexautil::internal::heldBytes(pool, shape), 0u);
    EXPECT_EQ(pool.blocks, nullptr);
    EXPECT_EQ(pool.freeLines, nullptr);
  }
}

TEST(CellPool, CellsThatAreNotPooledGetNoLine) {
  CellPool pool{};
  EXPECT_EQ(wexautil::internal::takeLine(pool, lineShapeFor(200, 100)), nullptr);
  EXPECT_EQ(pool.blocks, nullptr);
}

// An adopted block's lines come first, in address order, inside the owner's block; the blocks
// after it are the pool's; releaseAll leaves the adopted one to its owner (a free of it would
// be reported by the sanitizer and valgrind legs).
TEST(CellPool, AnAdoptedBlockServesFirstAndStaysItsOwners) {
  const LineShape shape = lineShapeFor(24, 24);
  for (const std::uint32_t adopted : {1u, 4u, wexautil::internal::kMaxAdoptedLines}) {
    SCOPED_TRACE(adopted);
    alignas(16) char owned[16 + 16 * 48];
    ASSERT_LE(wexautil::internal::adoptedBlockBytes(shape, adopted), sizeof(owned));
    CellPool pool{};
    wexautil::internal::adoptBlock(pool, shape, owned, adopted);
    char* previous = nullptr;
    for (std::uint32_t i = 0; i < adopted; ++i) {
      char* line = wexautil::internal::takeLine(pool, shape);
      EXPECT_GE(line, owned);
      EXPECT_LE(line + shape.bytes, owned + sizeof(owned));
      if (previous != nullptr) {
        EXPECT_EQ(line, previous + shape.bytes);
      }
      previous = line;
    }
    EXPECT_EQ(wexautil::internal::heldBytes(pool, shape),
              wexautil::internal::adoptedBlockBytes(shape, adopted));
    char* beyond = wexautil::internal::takeLine(pool, shape);
    EXPECT_TRUE(beyond < owned || beyond >= owned + sizeof(owned)) << "a block of the pool's own";
    EXPECT_GT(wexautil::internal::heldBytes(pool, shape),
              wexautil::internal::adoptedBlockBytes(shape, adopted));
    wexautil::internal::releaseAll(pool, shape);
    EXPECT_EQ(wexautil::internal::heldBytes(pool, shape), 0u);
  }
}

// The hooks' side: an offered cell is served once, to a request it fits; other requests and
// later ones come from the heap; a cell inside the dying line is not given to the heap; a saved
// context comes back whole.
TEST(CellPool, TheHooksContextServesTheOfferOnceAndKeepsTheDyingLine) {
  using namespace wexautil::internal;
  const CellContext before = savedCells();
  alignas(16) char line[48];
  offerCell(line, 24);
  void* tooBig = serveCell(32);
  EXPECT_NE(tooBig, static_cast<void*>(line));
  EXPECT_EQ(serveCell(24), static_cast<void*>(line));
  void* later = serveCell(8);
  EXPECT_NE(later, static_cast<void*>(line)) << "an offer is served once";
  returnCell(tooBig);
  returnCell(later);
  setDyingLine(line, sizeof(line));
  returnCell(line + 24);  // a cell of the dying line: not a heap block, nothing freed
  returnCell(nullptr);
  restoreCells(before);
  const CellContext after = savedCells();
  EXPECT_EQ(after.offer, before.offer);
  EXPECT_EQ(after.dying, before.dying);
}

}  // namespace

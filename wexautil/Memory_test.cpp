// SPDX-License-Identifier: MIT
// Contract tests of the memory service.
#include "wexautil/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(MemoryService, BlocksAreZeroFilledAndWritable) {
  // For size 0 both byte loops do nothing, so only the non-null result is checked.
  for (std::uint32_t byteCount : {0u, 1u, 7u, 64u, 136u, 4096u, 1u << 20}) {
    SCOPED_TRACE(byteCount);
    auto* block = static_cast<unsigned char*>(memory_allocate(byteCount));
    ASSERT_NE(block, nullptr);
    bool allZero = true;
    // Folded into one flag, so a bad block gives one failure rather than up to a million.
    for (std::uint32_t i = 0; i < byteCount; ++i) allZero = allZero && block[i] == 0;
    EXPECT_TRUE(allZero);
    for (std::uint32_t i = 0; i < byteCount; ++i) block[i] = 0xAB;
    memory_free(block);
  }
}

TEST(MemoryService, DistinctBlocksForEmptyRequests) {
  void* a = memory_allocate(0);
  void* b = memory_allocate(0);
  // Both blocks are still held here, so two empty requests must not share an address.
  EXPECT_NE(a, b);
  memory_free(a);
  memory_free(b);
}

TEST(MemoryService, FreeOfNullIsIgnored) { memory_free(nullptr); }

}  // namespace

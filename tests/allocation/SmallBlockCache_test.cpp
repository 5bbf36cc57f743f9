// SPDX-License-Identifier: MIT
// The small-block cache under this program's counting allocator: a thread's blocks are all given
// back when it ends, a block freed on another thread than the one that made it is simply kept by
// (or given back from) the freeing thread, and a thread keeps a bounded number of free blocks.
// These hold whether or not the cache is in use (it is not under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "FailingAllocator.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "wexautil/internal/SmallBlocks.h"

namespace {

// A line whose values each hold small blocks: a string holder, a text past the inline
// capacity, a nested dictionary's private block.
TStr lineOf(int entries) {
  auto* d = new KESDictionary;
  for (int i = 0; i < entries; ++i) {
    const TStr key(("k" + std::to_string(i)).c_str());
    if (i % 2 == 0) {
      d->set(key, TStr(("a text long enough for a heap block " + std::to_string(i)).c_str()));
    } else {
      auto* nested = new KESDictionary;
      nested->set("s", "short");
      d->set(key, nested);
      nested->release();
    }
  }
  const TStr line = d->marshal();
  d->release();
  return line;
}

// A thread that ends leaves the thread machinery's own blocks for the next one (glibc keeps an
// ended thread's stack and its thread-local blocks for reuse): one such thread is run first.
void warmThreads() {
  std::thread([] { KESValue("a text long enough for a heap block").clear(); }).join();
}

#define SKIP_UNLESS_COUNTED()                                                             \
  if (!failing::newServesLibraries() || !failing::mallocCounted()) {                      \
    GTEST_SKIP() << "this program's allocator does not see every block of the libraries"; \
  }

TEST(SmallBlockCache, AThreadGivesItsBlocksBackWhenItEnds) {
  SKIP_UNLESS_COUNTED();
  const TStr line = lineOf(2000);
  warmThreads();
  const std::int64_t before = failing::liveBlocks();
  std::thread reader([&line] {
    for (int round = 0; round < 3; ++round) KESDictionary::unmarshal(line)->release();
  });
  reader.join();
  EXPECT_EQ(failing::liveBlocks(), before);
}

TEST(SmallBlockCache, BlocksFreedOnAnotherThreadAreGivenBackThere) {
  SKIP_UNLESS_COUNTED();
  const TStr line = lineOf(2000);
  warmThreads();
  const std::int64_t before = failing::liveBlocks();
  // Made on one thread, freed on another: the freeing thread keeps them, and gives them back
  // when it ends.
  std::vector<KESValue> values;
  std::thread maker([&] {
    for (int i = 0; i < 3000; ++i)
      values.emplace_back(TStr(("made elsewhere " + std::to_string(i)).c_str()));
  });
  maker.join();
  std::thread freer([&] {
    values.clear();
    values.shrink_to_fit();
    KESDictionary::unmarshal(line)->release();
  });
  freer.join();
  EXPECT_EQ(failing::liveBlocks(), before);
}

TEST(SmallBlockCache, AThreadKeepsABoundedNumberOfFreeBlocks) {
  SKIP_UNLESS_COUNTED();
  const std::int64_t before = failing::liveBlocks();
  {
    std::vector<void*> blocks(200000);
    for (void*& b : blocks) b = wexautil_small_allocate(24);
    for (void* b : blocks) wexautil_small_free(b, 24);
  }
  // At most a quarter of a mebibyte of each size is kept.
  EXPECT_LE(failing::liveBlocks() - before, 256 * 1024 / 32);
  // Requests of every size, and past the largest kept, get blocks of at least their size.
  for (std::size_t bytes = 0; bytes <= wexautil::internal::kSmallBlockBytes + 16; ++bytes) {
    auto* p = static_cast<unsigned char*>(wexautil_small_allocate(bytes));
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i);
    wexautil_small_free(p, bytes);
  }
  wexautil_small_free(nullptr, 24);
}

}  // namespace

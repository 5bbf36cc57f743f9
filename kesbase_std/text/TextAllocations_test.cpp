// SPDX-License-Identifier: MIT
// Allocation counts of the hot text paths, seen through a counting global operator new (which
// also serves the library and the list service, so their allocations are counted too): a key
// without a separator splits into one list with one element and nothing else, and escaping and
// unescaping allocate the result once. The replacement only counts; it covers this program
// alone, which holds no other test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/text/StringEscaping.h"
#include "kesbase_std/text/StringHelpers.h"
#include "wexautil/TStr.h"
#include "wexautil/list.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Every form but the aligned ones is replaced, so that no block crosses between this program's
// functions and a tool's. Not inlined: an optimiser that sees free() of a block from operator new
// warns of a mismatch.
namespace {
void* countedAllocate(std::size_t size) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  if (void* p = countedAllocate(size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
  if (void* p = countedAllocate(size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return countedAllocate(size);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return countedAllocate(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

template <class F>
long allocationsDuring(F&& f) {
  const long before = allocations.load(std::memory_order_relaxed);
  f();
  return allocations.load(std::memory_order_relaxed) - before;
}

// Tools such as valgrind put their own operator new in place of this one; then nothing is
// counted and the checks are skipped.
bool countingWorks() {
  const TStr text("a text long enough for a heap block of its own");
  return allocationsDuring([&] { const TStr copy(text); }) == 1;
}

#define SKIP_UNLESS_COUNTING()                                          \
  if (!countingWorks()) {                                               \
    GTEST_SKIP() << "operator new is not this program's: not counting"; \
  }

TEST(TextAllocations, SplitOfAKeyWithoutSeparatorMakesOnlyTheList) {
  SKIP_UNLESS_COUNTING();
  // Both records stay built, so neither side counts building one.
  const TList<TStr> libraryList = stringSplit("a.b", ".");
  const TList<TStr> programList;
  for (const char* key : {"k", "width", "a-key-long-enough-to-live-on-the-heap"}) {
    SCOPED_TRACE(key);
    const TStr text(key);
    // The least a list of one copied element costs: the list, the element's cell and the
    // copy's text (TList::push would add an iterator that the splitter has no use for).
    const long least = allocationsDuring([&] {
      TList<TStr> list;
      list_push(list.handle(), const_cast<TStr*>(&text));
    });
    const long split = allocationsDuring([&] {
      const TList<TStr> pieces = stringSplit(text, ".");
      EXPECT_EQ(pieces.count(), 1);
    });
    EXPECT_LE(split, least);
  }
}

// keys() and values() sit under every walk of a dictionary: a copy per element and nothing
// more.
TEST(TextAllocations, MapKeysAndValuesCopyEachElementOnce) {
  SKIP_UNLESS_COUNTING();
  TMap<TStr, TStr> map;
  for (int i = 0; i < 8; ++i) map.insert(TStr("k") + TStr::number(i, 10), "v", true);
  const TList<TStr> keep = map.keys();  // the list record stays built
  const long least = allocationsDuring([&] {
    TList<TStr> list;
    for (int i = 0; i < keep.count(); ++i) list_push(list.handle(), &keep.at(i));
  });
  EXPECT_LE(allocationsDuring([&] { EXPECT_EQ(map.keys().count(), 8); }), least);
  EXPECT_LE(allocationsDuring([&] { EXPECT_EQ(map.values().count(), 8); }), least);
}

// A map's key and value cells come from blocks of its own, growing from one entry's line, so
// the cells of n entries cost about log2(n) + n/1024 allocations, and a map of up to four two.
// (Each insert also makes the iterator it returns: one allocation.)
TEST(TextAllocations, AMapTakesItsCellsInBlocks) {
  SKIP_UNLESS_COUNTING();
  const TMap<TStr, TStr> keepRecord;
  std::vector<TStr> keys;
  for (int i = 0; i < 1000; ++i) keys.push_back(TStr("k") + TStr::number(i, 10));
  const TStr value("v");
  EXPECT_LE(allocationsDuring([&] {
              TMap<TStr, TStr> small;
              for (int i = 0; i < 3; ++i) small.insert(keys[i], value, true);
            }),
            1 + 2 + 3)
      << "the map and two blocks (one line, then three)";
  EXPECT_LE(allocationsDuring([&] {
              TMap<TStr, TStr> big;
              for (const TStr& k : keys) big.insert(k, value, true);
              for (int i = 0; i < 1000; i += 2) big.remove(keys[i]);
              for (int i = 0; i < 1000; i += 2) big.insert(keys[i], value, true);  // reuses cells
              EXPECT_EQ(big.count(), 1000);
            }),
            1 + 10 + 1500);
}

TEST(TextAllocations, EscapingAllocatesTheResultOnce) {
  SKIP_UNLESS_COUNTING();
  const std::string longPlain(200, 'a');
  const std::string longEscaped = std::string(100, ' ') + "\xC3\xA9" + longPlain;
  for (const std::string& text : {longPlain, longEscaped}) {
    SCOPED_TRACE(text.size());
    const TStr source(text.data(), text.size());
    TStr escaped;
    EXPECT_EQ(allocationsDuring([&] { escaped = marshalString(source); }), 1);
    TStr back;
    EXPECT_EQ(allocationsDuring([&] { back = unmarshalString(escaped); }), 1);
    EXPECT_EQ(back, source);
  }
  // Short texts live inside the string object.
  EXPECT_EQ(allocationsDuring([] { EXPECT_EQ(marshalString("a b"), "a!20b"); }), 0);
  EXPECT_EQ(allocationsDuring([] { EXPECT_EQ(unmarshalString("a!20b"), "a b"); }), 0);
}

}  // namespace

// Allocation counts of the hot text paths, seen through a counting global operator new (which
// also serves the library and the list service, so their allocations are counted too): a key
// without a separator splits into one list with one element and nothing else, and escaping and
// unescaping allocate the result once. The replacement covers the whole text test program; it
// only counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/text/StringEscaping.h"
#include "kesbase_std/text/StringHelpers.h"
#include "wexautil/TStr.h"
#include "wexautil/list.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

template <class F>
long allocationsDuring(F&& f) {
  const long before = allocations.load(std::memory_order_relaxed);
  f();
  return allocations.load(std::memory_order_relaxed) - before;
}

TEST(TextAllocations, SplitOfAKeyWithoutSeparatorMakesOnlyTheList) {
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

TEST(TextAllocations, EscapingAllocatesTheResultOnce) {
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

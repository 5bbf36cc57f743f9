// SPDX-License-Identifier: MIT
// Contract tests of the hash-map service, driven through a hook record of heap std::string
// keys and int values whose hooks count and log their calls, so ownership, argument order and
// the "equalKey only on a hash match" rule show.
#include "wexautil/hashmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "wexautil/internal/HashMapCore.h"

// GCC 12 at -O2 takes std::string's operator+(const char*, std::string&&) for an overlapping
// memcpy (a known false positive of that release), which fails the Release build under -Werror.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

std::uint32_t defaultHash(std::string_view key) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

struct HookCall {
  std::string hook;
  void* context;
  void* first;   // src for the copy hooks, the caller's key for equalKey
  void* second;  // dst for the copy hooks, the stored key for equalKey
};

// A map record whose hooks count calls; the record is the first member of a standard-layout
// block, so a hook gets from its context back to the counters.
class MapHooks {
 public:
  MapHooks() {
    SHashMapInfo_tag& info = block.info;
    info.recordSize = 136;
    info.keySize = sizeof(std::string);
    info.valueSize = sizeof(int);
    info.equalKey = &equalKey;
    info.hash = &hash;
    info.copyKey = &copyKey;
    info.copyVal = &copyVal;
    info.newKey = &newKey;
    info.newVal = &newVal;
    info.deleteKey = &deleteKey;
    info.deleteVal = &deleteVal;
    info.version = kHashMapRecordVersion;
    block.owner = this;
  }
  MapHooks(const MapHooks&) = delete;
  MapHooks& operator=(const MapHooks&) = delete;

  SHashMapInfo_tag* info() { return &block.info; }

  std::function<std::uint32_t(std::string_view)> hashOf = defaultHash;
  bool logCalls = false;
  /// Where the hooks take their cells: their own heap blocks, or the map's pool (both cells,
  /// or the key's only, the value's from the heap).
  enum class Cells { own, pooled, keyPooled } cells = Cells::own;
  std::vector<HookCall> calls;
  int newKeys = 0, deleteKeys = 0, newVals = 0, deleteVals = 0;
  int copyKeys = 0, copyVals = 0, equalKeys = 0, wrongContext = 0;

 private:
  struct Block {
    SHashMapInfo_tag info;
    MapHooks* owner;
  } block{};

  static MapHooks& of(void* context) {
    MapHooks& hooks = *static_cast<Block*>(context)->owner;
    if (context != &hooks.block.info) ++hooks.wrongContext;
    return hooks;
  }
  void log(const char* hook, void* context, void* first, void* second) {
    if (logCalls) calls.push_back({hook, context, first, second});
  }
  static std::string& key(void* p) { return *static_cast<std::string*>(p); }
  static int& value(void* p) { return *static_cast<int*>(p); }

  static int equalKey(void* context, void* a, void* b) {
    MapHooks& hooks = of(context);
    ++hooks.equalKeys;
    hooks.log("equalKey", context, a, b);
    return key(a) == key(b) ? 1 : 0;
  }
  static std::uint32_t hash(void* context, void* k) {
    MapHooks& hooks = of(context);
    hooks.log("hash", context, k, nullptr);
    return hooks.hashOf(key(k));
  }
  static void copyKey(void* context, void* src, void* dst) {
    MapHooks& hooks = of(context);
    ++hooks.copyKeys;
    hooks.log("copyKey", context, src, dst);
    key(dst) = key(src);
  }
  static void copyVal(void* context, void* src, void* dst) {
    MapHooks& hooks = of(context);
    ++hooks.copyVals;
    hooks.log("copyVal", context, src, dst);
    value(dst) = value(src);
  }
  static void* newKey(void* context) {
    MapHooks& hooks = of(context);
    ++hooks.newKeys;
    void* cell = hooks.cells == Cells::own ? new std::string()
                                           : new (hashmap_cell_allocate(sizeof(std::string)))
                                                 std::string();
    hooks.log("newKey", context, cell, nullptr);
    return cell;
  }
  static void* newVal(void* context) {
    MapHooks& hooks = of(context);
    ++hooks.newVals;
    void* cell =
        hooks.cells == Cells::pooled ? new (hashmap_cell_allocate(sizeof(int))) int(0) : new int(0);
    hooks.log("newVal", context, cell, nullptr);
    return cell;
  }
  static std::int32_t deleteKey(void* context, void* k) {
    MapHooks& hooks = of(context);
    ++hooks.deleteKeys;
    hooks.log("deleteKey", context, k, nullptr);
    if (hooks.cells == Cells::own) {
      delete static_cast<std::string*>(k);
    } else {
      static_cast<std::string*>(k)->~basic_string();
      hashmap_cell_free(k, sizeof(std::string));
    }
    return 0;
  }
  static std::int32_t deleteVal(void* context, void* v) {
    MapHooks& hooks = of(context);
    ++hooks.deleteVals;
    hooks.log("deleteVal", context, v, nullptr);
    if (hooks.cells == Cells::pooled) {
      hashmap_cell_free(v, sizeof(int));
    } else {
      delete static_cast<int*>(v);
    }
    return 0;
  }
};

void* insert(void* map, std::string key, int value) { return hashmap_insert(map, &key, &value); }

int* lookup(void* map, std::string key) { return static_cast<int*>(hashmap_lookup(map, &key)); }

// The pairs by an iterator walk from hashmap_begin, checking that it ends equal to the end.
std::vector<std::pair<std::string, int>> walk(void* map) {
  std::vector<std::pair<std::string, int>> pairs;
  void* it = hashmap_begin(map);
  void* end = hashmap_end(map);
  while (hashmapiter_not_equal(it, end) != 0 && pairs.size() <= 1000000) {
    pairs.emplace_back(*static_cast<std::string*>(hashmapiter_key(it)),
                       *static_cast<int*>(hashmapiter_dereference(it)));
    hashmapiter_next(it);
  }
  EXPECT_NE(hashmapiter_equal(it, end), 0);
  EXPECT_EQ(hashmapiter_key(it), nullptr);
  EXPECT_EQ(hashmapiter_dereference(it), nullptr);
  hashmapiter_uninit(end);
  hashmapiter_uninit(it);
  return pairs;
}

// The same walk through hashmap_next_pair.
std::vector<std::pair<std::string, int>> walkPairs(void* map) {
  std::vector<std::pair<std::string, int>> pairs;
  std::uint32_t position = 0;
  void* key = nullptr;
  void* value = nullptr;
  while (hashmap_next_pair(map, &position, &key, &value) != 0) {
    pairs.emplace_back(*static_cast<std::string*>(key), *static_cast<int*>(value));
  }
  EXPECT_EQ(hashmap_next_pair(map, &position, &key, &value), 0) << "the end stays the end";
  return pairs;
}

bool findsEnd(void* map, std::string key) {
  void* it = hashmap_find(map, &key);
  void* end = hashmap_end(map);
  const bool atEnd = hashmapiter_equal(it, end) != 0 && hashmapiter_not_equal(it, end) == 0;
  hashmapiter_uninit(end);
  hashmapiter_uninit(it);
  return atEnd;
}

// An emptied map takes a new entry and holds just that one.
void expectUsableAgain(void* map) {
  insert(map, "again", 1);
  EXPECT_THAT(walk(map), ElementsAre(Pair("again", 1)));
}

void expectBalanced(const MapHooks& hooks) {
  EXPECT_EQ(hooks.newKeys, hooks.deleteKeys);
  EXPECT_EQ(hooks.newVals, hooks.deleteVals);
  EXPECT_EQ(hooks.wrongContext, 0);
}

TEST(HashMapService, EmptyMapBeginsAtItsEnd) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  EXPECT_EQ(hashmap_count(map), 0);
  EXPECT_THAT(walk(map), IsEmpty());
  EXPECT_THAT(walkPairs(map), IsEmpty());
  EXPECT_TRUE(findsEnd(map, "absent"));
  EXPECT_EQ(lookup(map, "absent"), nullptr);
  std::string absent = "absent";
  hashmap_remove(map, &absent);
  EXPECT_EQ(hooks.deleteKeys, 0);
  hashmap_uninit(map);
  hashmap_uninit(nullptr);
  expectBalanced(hooks);
}

TEST(HashMapService, InsertFindAndLookupAgree) {
  MapHooks hooks;
  for (int size : {-5, 0, 1, 17, 100000}) {
    SCOPED_TRACE(size);
    void* map = hashmap_init(size, hooks.info());
    for (int i = 0; i < 50; ++i) insert(map, "key" + std::to_string(i), i * 10);
    EXPECT_EQ(hashmap_count(map), 50);
    for (int i = 0; i < 50; ++i) {
      std::string key = "key" + std::to_string(i);
      int* value = lookup(map, key);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, i * 10);
      EXPECT_EQ(hashmap_lookup_hashed(map, &key, defaultHash(key)), value);
      void* it = hashmap_find(map, &key);
      EXPECT_EQ(hashmapiter_dereference(it), value);
      EXPECT_EQ(*static_cast<std::string*>(hashmapiter_key(it)), key);
      hashmapiter_uninit(it);
    }
    EXPECT_TRUE(findsEnd(map, "key50"));
    EXPECT_EQ(lookup(map, "key50"), nullptr);
    hashmap_uninit(map);
  }
  expectBalanced(hooks);
}

TEST(HashMapService, NewPairIsMadeAndCopiedWithDocumentedArguments) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  hooks.logCalls = true;
  std::string key = "k";
  int value = 7;
  void* entry = hashmap_insert(map, &key, &value);

  void* it = hashmapiter_init_from_entry(map, entry);
  void* storedKey = hashmapiter_key(it);
  void* storedValue = hashmapiter_dereference(it);
  hashmapiter_uninit(it);
  ASSERT_NE(storedKey, &key);
  ASSERT_NE(storedValue, &value);

  std::vector<HookCall> made;
  for (const HookCall& call : hooks.calls) {
    if (call.hook != "hash") made.push_back(call);
  }
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[0].hook, "newKey");
  EXPECT_EQ(made[0].first, storedKey);
  EXPECT_EQ(made[1].hook, "copyKey");
  EXPECT_EQ(made[1].first, &key) << "source first";
  EXPECT_EQ(made[1].second, storedKey) << "destination second";
  EXPECT_EQ(made[2].hook, "newVal");
  EXPECT_EQ(made[2].first, storedValue);
  EXPECT_EQ(made[3].hook, "copyVal");
  EXPECT_EQ(made[3].first, &value);
  EXPECT_EQ(made[3].second, storedValue);
  for (const HookCall& call : hooks.calls) EXPECT_EQ(call.context, hooks.info()) << call.hook;

  // A lookup compares the caller's key first, the stored one second.
  hooks.calls.clear();
  std::string probe = "k";
  EXPECT_EQ(hashmap_lookup(map, &probe), storedValue);
  ASSERT_EQ(hooks.calls.size(), 2u);
  EXPECT_EQ(hooks.calls[0].hook, "hash");
  EXPECT_EQ(hooks.calls[0].first, &probe);
  EXPECT_EQ(hooks.calls[1].hook, "equalKey");
  EXPECT_EQ(hooks.calls[1].first, &probe);
  EXPECT_EQ(hooks.calls[1].second, storedKey);

  // The caller keeps its arguments: the map holds copies.
  key = "changed";
  value = 8;
  EXPECT_EQ(*lookup(map, "k"), 7);
  hooks.logCalls = false;
  hashmap_uninit(map);
  expectBalanced(hooks);
}

TEST(HashMapService, InsertingAPresentKeyReplacesTheValueInPlace) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  insert(map, "a", 1);
  void* first = insert(map, "b", 2);
  insert(map, "c", 3);
  int* valueCell = lookup(map, "b");

  hooks.logCalls = true;
  std::string key = "b";
  int value = 20;
  void* again = hashmap_insert(map, &key, &value);
  ASSERT_FALSE(hooks.calls.empty());
  const HookCall copy = hooks.calls.back();
  EXPECT_EQ(again, first) << "the entry of the pair already held";
  EXPECT_EQ(hashmap_count(map), 3);
  EXPECT_EQ(lookup(map, "b"), valueCell);
  EXPECT_EQ(*valueCell, 20);
  EXPECT_EQ(hooks.newKeys, 3);
  EXPECT_EQ(hooks.newVals, 3);
  ASSERT_EQ(hooks.copyVals, 4);
  EXPECT_EQ(copy.hook, "copyVal");
  EXPECT_EQ(copy.first, &value);
  EXPECT_EQ(copy.second, valueCell);
  EXPECT_THAT(walk(map), ElementsAre(Pair("a", 1), Pair("b", 20), Pair("c", 3)));
  hooks.logCalls = false;
  hashmap_uninit(map);
  expectBalanced(hooks);
}

TEST(HashMapService, GrowsTo100000KeepingAddressesAndOrder) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  constexpr int kCount = 100000;
  std::vector<void*> keyCells;
  std::vector<void*> valueCells;
  const std::int32_t emptyBytes = hashmap_allocated(map);
  std::int32_t smallBytes = 0;
  for (int i = 0; i < kCount; ++i) {
    void* it = hashmapiter_init_from_entry(map, insert(map, std::to_string(i), i));
    keyCells.push_back(hashmapiter_key(it));
    valueCells.push_back(hashmapiter_dereference(it));
    hashmapiter_uninit(it);
    if (i == 99) smallBytes = hashmap_allocated(map);
  }
  ASSERT_EQ(hashmap_count(map), kCount);
  const std::int32_t fullBytes = hashmap_allocated(map);
  const std::int32_t cellBytes = static_cast<std::int32_t>(sizeof(std::string) + sizeof(int));
  EXPECT_GT(smallBytes, emptyBytes + 100 * cellBytes);
  EXPECT_GE(fullBytes, kCount * cellBytes + smallBytes - 100 * cellBytes);
  // About 70 bytes of tables per entry here (21 in the dense arrays at 1.3 times the entries,
  // a 16-byte slot at 2.6 times); an index grown twice at a boundary (a fault once made) costs
  // about 112.
  EXPECT_LT(fullBytes, kCount * (cellBytes + 84)) << "tables stay compact";

  for (int i = 0; i < kCount; ++i) {
    std::string key = std::to_string(i);
    void* it = hashmap_find(map, &key);
    ASSERT_EQ(hashmapiter_key(it), keyCells[i]) << i;
    ASSERT_EQ(hashmapiter_dereference(it), valueCells[i]) << i;
    hashmapiter_uninit(it);
  }
  int expected = 0;
  bool inOrder = true;
  for (const auto& [key, value] : walk(map)) {
    inOrder = inOrder && key == std::to_string(expected) && value == expected;
    ++expected;
  }
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(expected, kCount);

  hashmap_clear(map);
  EXPECT_EQ(hashmap_count(map), 0);
  EXPECT_LT(hashmap_allocated(map), smallBytes);
  expectBalanced(hooks);
  expectUsableAgain(map);
  hashmap_uninit(map);
  expectBalanced(hooks);
}

// Random inserts (new and present keys), removals and erasures against an insertion-ordered
// model; exercises growth, dead entries and their compaction. Weak and colliding hashes run
// the same script.
// The inline lookup of the published layout, as the typed map runs it: it must find what the
// service finds, whether the entry's value sits in its key's pool line or elsewhere.
int* inlineLookup(void* map, const std::string& key, std::uint32_t hash) {
  return static_cast<int*>(wexautil::internal::findValue(
      *static_cast<const wexautil::internal::MapLayout*>(map), hash,
      wexautil::internal::pairedValueOffset(sizeof(std::string)),
      [&key](void* stored) { return *static_cast<const std::string*>(stored) == key; }));
}

// Every change against an ordered model, with keys that come and go across the size at which a
// map starts an index, each hook-cell mode (a pooled entry's cells share one line; a key in the
// pool with a value from the heap is read through its pair), and hashes weak or all alike.
TEST(HashMapService, MatchesAnOrderedModelUnderRandomChanges) {
  struct Row {
    const char* name;
    std::function<std::uint32_t(std::string_view)> hash;
    MapHooks::Cells cells;
    int keys;
  };
  const auto smallIntegers = [](std::string_view k) {
    return static_cast<std::uint32_t>(k.size());
  };
  const auto oneHash = [](std::string_view) { return 42u; };
  const std::vector<Row> rows = {
      {"default hash", defaultHash, MapHooks::Cells::own, 400},
      {"default hash, pooled cells", defaultHash, MapHooks::Cells::pooled, 400},
      {"default hash, pooled keys", defaultHash, MapHooks::Cells::keyPooled, 400},
      {"a dozen keys, pooled cells", defaultHash, MapHooks::Cells::pooled, 12},
      {"a dozen keys, pooled keys", defaultHash, MapHooks::Cells::keyPooled, 12},
      {"small integers", smallIntegers, MapHooks::Cells::own, 400},
      {"one hash for all", oneHash, MapHooks::Cells::pooled, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MapHooks hooks;
    hooks.hashOf = row.hash;
    hooks.cells = row.cells;
    // A small map is made for a few entries at once (its header, tables and cells one block).
    void* map = hashmap_init(row.keys <= 12 ? 4 : 17, hooks.info());
    std::vector<std::pair<std::string, int>> model;
    std::mt19937 random(777);
    const int steps = row.hash(std::string_view("x")) == 42u ? 1500 : 6000;
    for (int step = 0; step < steps; ++step) {
      const unsigned choice = random() % 10;
      const std::string key = "k" + std::to_string(random() % row.keys);
      // Now and then room is reserved, from the first step (a map without tables) on, for a
      // few entries (tables and cells in one block) or many; it changes nothing seen.
      if (step % 61 == 0)
        wexautil::internal::mapCore().reserve(map, static_cast<std::uint32_t>(random() % 24));
      auto found = std::find_if(model.begin(), model.end(),
                                [&key](const auto& pair) { return pair.first == key; });
      if (choice < 6) {
        insert(map, key, step);
        if (found != model.end()) {
          found->second = step;
        } else {
          model.emplace_back(key, step);
        }
      } else if (choice < 8) {
        hashmap_remove(map, const_cast<std::string*>(&key));
        if (found != model.end()) model.erase(found);
      } else {
        void* it = hashmap_find(map, const_cast<std::string*>(&key));
        hashmap_erase(map, it);
        hashmapiter_uninit(it);
        if (found != model.end()) model.erase(found);
      }
      ASSERT_EQ(hashmap_count(map), static_cast<std::int32_t>(model.size())) << step;
      ASSERT_EQ(inlineLookup(map, key, row.hash(key)), lookup(map, key)) << step;
      if (step % 50 == 0) {
        ASSERT_EQ(walk(map), model) << step;
        ASSERT_EQ(walkPairs(map), model) << step;
      }
    }
    for (const auto& [key, value] : model) {
      int* cell = lookup(map, key);
      ASSERT_NE(cell, nullptr) << key;
      EXPECT_EQ(*cell, value);
      EXPECT_EQ(inlineLookup(map, key, row.hash(key)), cell);
      if (row.cells == MapHooks::Cells::pooled) {
        void* it = hashmap_find(map, const_cast<std::string*>(&key));
        EXPECT_EQ(static_cast<char*>(hashmapiter_key(it)) +
                      wexautil::internal::pairedValueOffset(sizeof(std::string)),
                  static_cast<char*>(hashmapiter_dereference(it)))
            << "a pooled entry's value sits right after its key, in the key's line";
        hashmapiter_uninit(it);
      }
    }
    hashmap_uninit(map);
    expectBalanced(hooks);
  }
}

// Room made once, by a reserve or by the size a map is made with (for a few entries, its cells
// too), and the map then grows past it as any map does, its cells staying where they are.
TEST(HashMapService, RoomIsMadeOnceThenTheMapGrowsAsUsual) {
  for (const std::uint32_t reserved : {1u, 3u, 8u, 9u, 16u, 17u, 300u}) {
    for (const bool atInit : {false, true}) {
      SCOPED_TRACE(reserved);
      SCOPED_TRACE(atInit ? "made with the size" : "reserved");
      MapHooks hooks;
      hooks.cells = MapHooks::Cells::pooled;
      void* map = hashmap_init(atInit ? static_cast<int>(reserved) : 17, hooks.info());
      if (!atInit) wexautil::internal::mapCore().reserve(map, reserved);
      const std::int32_t reservedBytes = hashmap_allocated(map);
      std::vector<void*> valueCells;
      const auto add = [&](int i) {
        void* it = hashmapiter_init_from_entry(map, insert(map, "key" + std::to_string(i), i));
        valueCells.push_back(hashmapiter_dereference(it));
        hashmapiter_uninit(it);
      };
      for (std::uint32_t i = 0; i < reserved; ++i) add(static_cast<int>(i));
      if (atInit && reserved <= 16) {  // header, tables and cells one block: nothing added
        EXPECT_EQ(hashmap_allocated(map), reservedBytes) << "no table moved, no cell block added";
      }
      for (std::uint32_t i = reserved; i < reserved + 40; ++i) add(static_cast<int>(i));
      wexautil::internal::mapCore().reserve(map, 0);
      wexautil::internal::mapCore().reserve(map, 5);
      std::vector<std::pair<std::string, int>> expected;
      for (std::uint32_t i = 0; i < reserved + 40; ++i) {
        const std::string key = "key" + std::to_string(i);
        expected.emplace_back(key, static_cast<int>(i));
        ASSERT_EQ(lookup(map, key), valueCells[i]) << key;
      }
      EXPECT_EQ(walk(map), expected);
      hashmap_clear(map);
      expectUsableAgain(map);
      hashmap_uninit(map);
      expectBalanced(hooks);
    }
  }
}

// Entries whose cells the caller builds in a pool line live among hook-made ones: found, walked
// in order, moved and removed through the hooks like any.
TEST(HashMapService, PlaceNewLineCellsAreBuiltByTheCaller) {
  MapHooks hooks;
  hooks.cells = MapHooks::Cells::pooled;
  void* map = hashmap_init(17, hooks.info());
  std::vector<std::pair<std::string, int>> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "key" + std::to_string(i);
    if (i % 3 == 0) {
      insert(map, key, i);
    } else {
      void* const* cells = wexautil::internal::mapCore().placeNewLine(map, defaultHash(key));
      ASSERT_NE(cells, nullptr);
      new (cells[0]) std::string(key);
      new (cells[1]) int(i);
      EXPECT_EQ(
          static_cast<char*>(cells[0]) + wexautil::internal::pairedValueOffset(sizeof(std::string)),
          static_cast<char*>(cells[1]));
    }
    expected.emplace_back(key, i);
  }
  EXPECT_EQ(walk(map), expected);
  for (const auto& [key, value] : expected) {
    ASSERT_NE(lookup(map, key), nullptr) << key;
    EXPECT_EQ(*lookup(map, key), value);
  }
  std::string moved = "key1";
  *static_cast<int*>(hashmap_place_last(map, &moved)) = 100;
  std::string gone = "key2";
  hashmap_remove(map, &gone);
  expected.erase(expected.begin() + 1, expected.begin() + 3);
  expected.emplace_back("key1", 100);
  EXPECT_EQ(walk(map), expected);
  const int built = 40 - 14;  // the keys not inserted through the hooks
  hashmap_uninit(map);
  EXPECT_EQ(hooks.deleteKeys, hooks.newKeys + built);
  EXPECT_EQ(hooks.deleteVals, hooks.newVals + built);
}

// A caller that destroys what its cells hold itself has the service give the memory back with no
// hook call; under the sanitizers and valgrind this also shows each cell freed exactly once.
TEST(HashMapService, ClearDestroyedFreesCellsTheCallerEmptied) {
  for (const MapHooks::Cells cells : {MapHooks::Cells::pooled, MapHooks::Cells::keyPooled}) {
    for (const int count : {3, 12, 300}) {
      SCOPED_TRACE(count);
      MapHooks hooks;
      hooks.cells = cells;
      void* map = hashmap_init(17, hooks.info());
      if (count == 12) wexautil::internal::mapCore().reserve(map, 12);
      for (int i = 0; i < count; ++i) insert(map, "key" + std::to_string(i), i);
      std::string gone = "key1";
      hashmap_remove(map, &gone);  // a dead pair, its cells gone through the hooks already
      int emptied = 0;
      std::uint32_t position = 0;
      void* key = nullptr;
      void* value = nullptr;
      while (hashmap_next_pair(map, &position, &key, &value) != 0) {
        static_cast<std::string*>(key)->~basic_string();
        ++emptied;
      }
      const int deletedBefore = hooks.deleteKeys;
      wexautil::internal::mapCore().clearDestroyed(map);
      EXPECT_EQ(hashmap_count(map), 0);
      EXPECT_EQ(hooks.deleteKeys, deletedBefore) << "no hook runs";
      EXPECT_EQ(hooks.newKeys, hooks.deleteKeys + emptied);
      expectUsableAgain(map);
      hashmap_uninit(map);
    }
  }
}

TEST(HashMapService, PlaceLastMovesAPresentPairWithItsCellsAndAddsAnAbsentOne) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  insert(map, "a", 1);
  insert(map, "b", 2);
  insert(map, "c", 3);
  int* cellOfA = lookup(map, "a");
  const int keysBefore = hooks.newKeys;
  const int valsBefore = hooks.newVals;

  std::string a = "a";
  EXPECT_EQ(hashmap_place_last(map, &a), cellOfA) << "the pair keeps its value cell";
  EXPECT_EQ(*cellOfA, 1) << "the value is the caller's to assign";
  EXPECT_EQ(hooks.newKeys, keysBefore);
  EXPECT_EQ(hooks.newVals, valsBefore);
  EXPECT_EQ(hooks.copyVals, 3) << "nothing is copied for a present key";
  EXPECT_THAT(walk(map), ElementsAre(Pair("b", 2), Pair("c", 3), Pair("a", 1)));
  EXPECT_EQ(hashmap_place_last(map, &a), cellOfA) << "already last";
  EXPECT_THAT(walk(map), ElementsAre(Pair("b", 2), Pair("c", 3), Pair("a", 1)));

  std::string d = "d";
  auto* cellOfD = static_cast<int*>(hashmap_place_last(map, &d));
  ASSERT_NE(cellOfD, nullptr);
  EXPECT_EQ(*cellOfD, 0) << "a new default value";
  *cellOfD = 4;
  EXPECT_EQ(lookup(map, "d"), cellOfD);
  EXPECT_THAT(walk(map), ElementsAre(Pair("b", 2), Pair("c", 3), Pair("a", 1), Pair("d", 4)));
  hashmap_uninit(map);
  expectBalanced(hooks);

  // A first use of an empty map, and a map that only ever moves its pairs (its array fills
  // with dead pairs and is squeezed), against an ordered model.
  void* moving = hashmap_init(1, hooks.info());
  std::vector<std::pair<std::string, int>> model;
  std::mt19937 random(99);
  for (int step = 0; step < 4000; ++step) {
    std::string key = "k" + std::to_string(random() % 37);
    auto found = std::find_if(model.begin(), model.end(),
                              [&key](const auto& pair) { return pair.first == key; });
    if (random() % 8 == 0) {
      hashmap_remove(moving, &key);
      if (found != model.end()) model.erase(found);
    } else {
      *static_cast<int*>(hashmap_place_last(moving, &key)) = step;
      if (found != model.end()) model.erase(found);
      model.emplace_back(key, step);
    }
    ASSERT_EQ(hashmap_count(moving), static_cast<std::int32_t>(model.size())) << step;
    if (step % 25 == 0) {
      ASSERT_EQ(walk(moving), model) << step;
    }
  }
  for (const auto& [key, value] : model) {
    ASSERT_NE(lookup(moving, key), nullptr) << key;
    EXPECT_EQ(*lookup(moving, key), value);
  }
  EXPECT_LE(hashmap_allocated(moving), 4096) << "dead pairs are squeezed out, not kept";
  hashmap_uninit(moving);
  expectBalanced(hooks);
}

// The position-based moves a caller that probed inline uses: a pair moved to the end by its
// position (with a right or a wrong slot given) keeps its cells; a key placed by its hash gets
// fresh default cells. Run against an ordered model over maps with and without an index, so the
// squeeze of dead pairs in place, which renames only the moved entries' slots, runs too.
TEST(HashMapService, MoveLastByPositionAndPlaceNewByHash) {
  for (const int keys : {5, 60}) {
    SCOPED_TRACE(keys);
    MapHooks hooks;
    hooks.cells = MapHooks::Cells::pooled;
    void* map = hashmap_init(17, hooks.info());
    std::vector<std::pair<std::string, int>> model;
    for (int i = 0; i < keys; ++i) {
      std::string key = "k" + std::to_string(i);
      void* const* cells = wexautil::internal::mapCore().placeNew(map, defaultHash(key));
      ASSERT_EQ(*static_cast<std::string*>(cells[0]), "") << "a default key, for the caller";
      ASSERT_EQ(*static_cast<int*>(cells[1]), 0);
      *static_cast<std::string*>(cells[0]) = key;
      *static_cast<int*>(cells[1]) = i;
      model.emplace_back(key, i);
    }
    ASSERT_EQ(walk(map), model);
    std::mt19937 random(5);
    for (int step = 0; step < 3000; ++step) {
      const std::size_t index = random() % model.size();
      const std::string key = model[index].first;
      std::uint32_t position = 0;
      void* k = nullptr;
      while (hashmap_next_pair(map, &position, &k, nullptr) != 0 &&
             *static_cast<std::string*>(k) != key) {
      }
      int* cell = lookup(map, key);
      const std::uint32_t slotHint = step % 2 == 0 ? 0 : random();  // mostly wrong
      ASSERT_EQ(wexautil::internal::mapCore().moveLast(map, position - 1, slotHint), cell) << step;
      *cell = step;
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
      model.emplace_back(key, step);
      if (step % 100 == 0) {
        ASSERT_EQ(walk(map), model) << step;
      }
    }
    for (const auto& [key, value] : model) {
      ASSERT_NE(lookup(map, key), nullptr) << key;
      EXPECT_EQ(*lookup(map, key), value);
    }
    EXPECT_EQ(wexautil::internal::mapCore().moveLast(map, 1u << 20, 0), nullptr)
        << "no entry there";
    EXPECT_LE(hashmap_allocated(map), 200 * keys + 1024) << "dead pairs are squeezed out";
    hashmap_uninit(map);
    expectBalanced(hooks);
  }
}

// The moves of a set of present keys as the typed map runs them inline (findEntry, then
// moveToEnd while the array has room, else the service's move, which squeezes the dead pairs
// out first): the oldest entry moved each time, so the dead pairs gather in front and go as one
// block, or now and then one from the middle, so they are squeezed one by one. Every slot must
// name its entry's new position with its hash and paired bit: each key is looked up inline, by
// the service, and through the slot findEntry reports.
TEST(HashMapService, InlineMovesAndBothSqueezesKeepEveryEntryFound) {
  using wexautil::internal::MapLayout;
  for (const int keys : {7, 300}) {
    for (const bool middle : {false, true}) {
      SCOPED_TRACE(std::to_string(keys) + (middle ? " keys, some moved from the middle" : " keys"));
      MapHooks hooks;
      hooks.cells = MapHooks::Cells::pooled;
      void* map = hashmap_init(17, hooks.info());
      std::vector<std::pair<std::string, int>> model;
      for (int i = 0; i < keys; ++i) {
        const std::string key = "k" + std::to_string(i);
        insert(map, key, i);
        model.emplace_back(key, i);
      }
      for (int step = 0; step < 6 * keys; ++step) {
        const std::size_t index = middle && step % 5 == 0 ? model.size() / 2 : 0;
        const std::string key = model[index].first;
        auto& layout = *static_cast<MapLayout*>(map);
        std::uint32_t slot = wexautil::internal::kNotFound;
        const std::uint32_t pos = wexautil::internal::findEntry(
            layout, defaultHash(key),
            [&key](void* stored) { return *static_cast<const std::string*>(stored) == key; }, slot);
        ASSERT_NE(pos, wexautil::internal::kNotFound) << step;
        int* cell = lookup(map, key);
        if (pos + 1 != layout.end && layout.end < layout.capacity) {
          ASSERT_EQ(wexautil::internal::moveToEnd(layout, pos, slot), cell) << step;
        } else {
          ASSERT_EQ(wexautil::internal::mapCore().moveLast(map, pos, slot), cell) << step;
        }
        *cell = step;
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
        model.emplace_back(key, step);
        if (step % 97 == 0 || step + 1 == 6 * keys) {
          ASSERT_EQ(walk(map), model) << step;
          for (const auto& [k, value] : model) {
            ASSERT_NE(lookup(map, k), nullptr) << k << " at " << step;
            ASSERT_EQ(*lookup(map, k), value) << k << " at " << step;
            ASSERT_EQ(inlineLookup(map, k, defaultHash(k)), lookup(map, k)) << k << " at " << step;
          }
        }
      }
      EXPECT_LE(hashmap_allocated(map), 200 * keys + 1024) << "dead pairs are squeezed out";
      hashmap_uninit(map);
      expectBalanced(hooks);
    }
  }
}

TEST(HashMapService, EraseDuringAWalkThenStep) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  for (int i = 0; i < 10; ++i) insert(map, "k" + std::to_string(i), i);
  std::vector<int> visited;
  void* it = hashmap_begin(map);
  void* end = hashmap_end(map);
  while (hashmapiter_not_equal(it, end) != 0) {
    const int value = *static_cast<int*>(hashmapiter_dereference(it));
    visited.push_back(value);
    if (value % 3 != 1) {
      const int deletesBefore = hooks.deleteVals;
      hashmap_erase(map, it);
      EXPECT_EQ(hooks.deleteVals, deletesBefore + 1);
      EXPECT_EQ(hashmapiter_key(it), nullptr) << "the pair is gone";
      EXPECT_EQ(hashmapiter_dereference(it), nullptr);
      hashmap_erase(map, it);  // a second erase at the same place does nothing
      EXPECT_EQ(hooks.deleteVals, deletesBefore + 1);
    }
    hashmapiter_next(it);
  }
  EXPECT_THAT(visited, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
  EXPECT_THAT(walk(map), ElementsAre(Pair("k1", 1), Pair("k4", 4), Pair("k7", 7)));
  // Erasing at the end position changes nothing; stepping at the end stays there.
  hashmap_erase(map, end);
  hashmapiter_next(end);
  EXPECT_NE(hashmapiter_equal(it, end), 0);
  EXPECT_EQ(hashmap_count(map), 3);

  // An iterator at an erased entry may still be copied, stepped and ended.
  std::string last = "k7";
  void* atLast = hashmap_find(map, &last);
  hashmap_remove(map, &last);
  void* copy = hashmapiter_init_from(atLast);
  EXPECT_NE(hashmapiter_equal(copy, atLast), 0);
  hashmapiter_next(copy);
  EXPECT_NE(hashmapiter_equal(copy, end), 0);
  hashmapiter_uninit(copy);
  hashmapiter_uninit(atLast);
  hashmapiter_uninit(end);
  hashmapiter_uninit(it);
  hashmap_uninit(map);
  expectBalanced(hooks);
}

TEST(HashMapService, RemovingAnAbsentKeyChangesNothing) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  std::string absent = "absent";
  hashmap_remove(map, &absent);  // before any table exists
  insert(map, "a", 1);
  insert(map, "b", 2);
  hashmap_remove(map, &absent);
  std::string a = "a";
  hashmap_remove(map, &a);
  hashmap_remove(map, &a);  // already removed
  EXPECT_EQ(hooks.deleteKeys, 1);
  EXPECT_EQ(hooks.deleteVals, 1);
  EXPECT_EQ(hashmap_count(map), 1);
  EXPECT_THAT(walk(map), ElementsAre(Pair("b", 2)));
  hashmap_uninit(map);
  expectBalanced(hooks);
}

TEST(HashMapService, DuplicateIsIndependentBothWays) {
  MapHooks hooks;
  void* source = hashmap_init(17, hooks.info());
  for (int i = 0; i < 40; ++i) insert(source, "k" + std::to_string(i), i);
  for (int i = 0; i < 40; i += 2) {
    std::string key = "k" + std::to_string(i);
    hashmap_remove(source, &key);
  }
  const auto before = walk(source);
  const int newKeysBefore = hooks.newKeys;
  void* copy = hashmap_duplicate(source);
  EXPECT_EQ(hooks.newKeys - newKeysBefore, 20) << "live pairs only";
  EXPECT_EQ(walk(copy), before);
  EXPECT_NE(lookup(copy, "k1"), lookup(source, "k1"));

  *lookup(copy, "k1") = 100;
  insert(copy, "only in copy", 1);
  std::string k3 = "k3";
  hashmap_remove(copy, &k3);
  EXPECT_EQ(walk(source), before);

  *lookup(source, "k5") = 500;
  insert(source, "only in source", 2);
  EXPECT_EQ(*lookup(copy, "k5"), 5);
  EXPECT_EQ(lookup(copy, "only in source"), nullptr);
  EXPECT_EQ(*lookup(copy, "k1"), 100);
  EXPECT_EQ(hashmap_count(copy), 20);

  void* empty = hashmap_init(17, hooks.info());
  void* emptyCopy = hashmap_duplicate(empty);
  EXPECT_EQ(hashmap_count(emptyCopy), 0);
  insert(emptyCopy, "x", 1);
  EXPECT_EQ(hashmap_count(empty), 0);
  hashmap_uninit(emptyCopy);
  hashmap_uninit(empty);
  hashmap_uninit(copy);
  hashmap_uninit(source);
  expectBalanced(hooks);
}

TEST(HashMapService, AllocatedCountsTablesAndCells) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  const std::int32_t empty = hashmap_allocated(map);
  EXPECT_GT(empty, 0);
  insert(map, "a", 1);
  const std::int32_t one = hashmap_allocated(map);
  EXPECT_GE(one, empty + static_cast<std::int32_t>(sizeof(std::string) + sizeof(int)));
  for (int i = 0; i < 1000; ++i) insert(map, std::to_string(i), i);
  const std::int32_t many = hashmap_allocated(map);
  EXPECT_GT(many, one + 1000 * static_cast<std::int32_t>(sizeof(std::string) + sizeof(int)));
  hashmap_clear(map);
  EXPECT_EQ(hashmap_allocated(map), empty);
  EXPECT_EQ(hashmap_count(map), 0);
  expectBalanced(hooks);
  hashmap_uninit(map);
}

TEST(HashMapService, EqualKeyIsAskedOnlyOnAHashMatch) {
  MapHooks hooks;
  // Distinct keys get distinct hashes (a bijection of their number); the table still has
  // slot collisions aplenty at 1000 entries.
  hooks.hashOf = [](std::string_view k) {
    return static_cast<std::uint32_t>(std::stoul(std::string(k))) * 2654435761u;
  };
  void* map = hashmap_init(17, hooks.info());
  for (int i = 0; i < 1000; ++i) insert(map, std::to_string(i), i);
  hooks.equalKeys = 0;
  for (int i = 0; i < 1000; ++i) ASSERT_NE(lookup(map, std::to_string(i)), nullptr);
  EXPECT_EQ(hooks.equalKeys, 1000) << "one comparison per present key";
  hooks.equalKeys = 0;
  for (int i = 1000; i < 3000; ++i) {
    EXPECT_EQ(lookup(map, std::to_string(i)), nullptr);
    EXPECT_TRUE(findsEnd(map, std::to_string(i)));
  }
  EXPECT_EQ(hooks.equalKeys, 0) << "absent keys never match a stored hash";
  hashmap_uninit(map);
  expectBalanced(hooks);
}

// The candidates a probe yields for `hash`, as (key, value) pairs.
std::vector<std::pair<std::string, int>> candidates(void* map, std::uint32_t hash) {
  std::vector<std::pair<std::string, int>> found;
  std::uint64_t cursor = 0;
  while (void* const* cells = hashmap_probe_next(map, hash, &cursor)) {
    found.emplace_back(*static_cast<std::string*>(cells[0]), *static_cast<int*>(cells[1]));
  }
  // Ended: it stays ended.
  EXPECT_EQ(hashmap_probe_next(map, hash, &cursor), nullptr);
  return found;
}

TEST(HashMapService, ProbeYieldsExactlyTheEntriesOfAHashWithoutCallingHooks) {
  MapHooks hooks;
  // Keys of equal length collide: the probe must yield each of them and nothing else.
  hooks.hashOf = [](std::string_view k) { return static_cast<std::uint32_t>(k.size()); };
  void* map = hashmap_init(4, hooks.info());
  for (const char* key : {"ab", "cd", "xyz", "ef", "q"}) insert(map, key, static_cast<int>(key[0]));
  using Found = std::vector<std::pair<std::string, int>>;
  auto sorted = [](Found f) {
    std::sort(f.begin(), f.end());
    return f;
  };
  const int equalBefore = hooks.equalKeys;
  EXPECT_EQ(sorted(candidates(map, 2)), (Found{{"ab", 'a'}, {"cd", 'c'}, {"ef", 'e'}}));
  EXPECT_EQ(candidates(map, 3), (Found{{"xyz", 'x'}}));
  EXPECT_TRUE(candidates(map, 7).empty()) << "no stored hash matches";

  // A removed entry leaves a deleted mark that the probe steps over.
  EXPECT_EQ(hooks.equalKeys, equalBefore) << "the caller compares keys, not the service";
  std::string removed = "cd";
  hashmap_remove(map, &removed);
  EXPECT_EQ(sorted(candidates(map, 2)), (Found{{"ab", 'a'}, {"ef", 'e'}}));

  std::string last = "q";
  hashmap_clear(map);
  EXPECT_TRUE(candidates(map, 2).empty());
  insert(map, last, 9);
  EXPECT_EQ(candidates(map, 1), (Found{{"q", 9}}));
  hashmap_uninit(map);
  expectBalanced(hooks);
  std::uint64_t cursor = 0;
  EXPECT_EQ(hashmap_probe_next(nullptr, 1, &cursor), nullptr) << "a null map is empty";
}

TEST(HashMapService, NextPairPositionsSurviveRemovals) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  for (int i = 0; i < 6; ++i) insert(map, "k" + std::to_string(i), i);
  std::uint32_t position = 0;
  void* key = nullptr;
  void* value = nullptr;
  std::vector<int> seen;
  while (hashmap_next_pair(map, &position, &key, &value) != 0) {
    const int current = *static_cast<int*>(value);
    seen.push_back(current);
    if (current == 1) {
      std::string here = "k1";
      std::string ahead = "k3";
      hashmap_remove(map, &here);   // the pair just returned
      hashmap_remove(map, &ahead);  // a pair not reached yet
    }
    if (current == 4) {
      std::string lastKey = "k5";
      hashmap_remove(map, &lastKey);  // the last pair: the walk ends after this one
    }
  }
  EXPECT_THAT(seen, ElementsAre(0, 1, 2, 4));
  EXPECT_THAT(walkPairs(map), ElementsAre(Pair("k0", 0), Pair("k2", 2), Pair("k4", 4)));
  hashmap_uninit(map);
  expectBalanced(hooks);
}

TEST(HashMapService, IteratorsFromEntriesCopiesAndEnds) {
  MapHooks hooks;
  void* map = hashmap_init(17, hooks.info());
  insert(map, "a", 1);
  void* bEntry = insert(map, "b", 2);
  insert(map, "c", 3);

  void* atB = hashmapiter_init_from_entry(map, bEntry);
  EXPECT_EQ(*static_cast<std::string*>(hashmapiter_key(atB)), "b");
  void* copy = hashmapiter_init_from(atB);
  EXPECT_NE(hashmapiter_equal(copy, atB), 0);
  hashmapiter_next(copy);
  EXPECT_NE(hashmapiter_not_equal(copy, atB), 0);
  EXPECT_EQ(*static_cast<int*>(hashmapiter_dereference(copy)), 3);
  EXPECT_EQ(*static_cast<int*>(hashmapiter_dereference(atB)), 2) << "the copy moved alone";

  void* fromNull = hashmapiter_init_from_entry(map, nullptr);
  void* end = hashmap_end(map);
  EXPECT_NE(hashmapiter_equal(fromNull, end), 0);
  hashmapiter_next(copy);
  EXPECT_NE(hashmapiter_equal(copy, end), 0);

  // Iterators of different maps never compare equal, not even their ends.
  void* other = hashmap_init(17, hooks.info());
  void* otherEnd = hashmap_end(other);
  EXPECT_EQ(hashmapiter_equal(end, otherEnd), 0);
  for (void* it : {atB, copy, fromNull, end, otherEnd}) hashmapiter_uninit(it);
  hashmap_uninit(other);
  hashmap_uninit(map);
  expectBalanced(hooks);
}

TEST(HashMapService, DistinctMapsOnDistinctThreads) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> results(kThreads, -1);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      MapHooks hooks;
      void* map = hashmap_init(17, hooks.info());
      for (int i = 0; i < 5000; ++i) insert(map, std::to_string(i), i + t);
      for (int i = 0; i < 5000; i += 2) {
        std::string key = std::to_string(i);
        hashmap_remove(map, &key);
      }
      void* copy = hashmap_duplicate(map);
      int* value = lookup(copy, "4999");
      results[t] = hashmap_count(copy) + (value != nullptr && *value == 4999 + t ? 1 : 0);
      hashmap_uninit(copy);
      hashmap_uninit(map);
      if (hooks.newKeys != hooks.deleteKeys || hooks.newVals != hooks.deleteVals) results[t] = -2;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(results, ::testing::Each(2501));
}

}  // namespace

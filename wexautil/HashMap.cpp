// SPDX-License-Identifier: MIT
// The hash-map service. Entries live in three dense arrays in insertion order (key/value cell
// pairs, their 32-bit hashes, their cell flags), in one block with the index. Above
// kSmallMapEntries an open-addressed index of 16-byte slots (power-of-two size, triangular
// probing, at most 3/4 full) names entries by position and holds their hashes and key cells, so
// a probe rejects a candidate without reading its entry and a hit goes straight to the key; a
// smaller map keeps no index and a lookup scans its hashes. The layout and the one probe
// sequence are in internal/HashMapCore.h, shared with the typed map's inline lookup.
// Removing an entry leaves a dead pair (null cells) in the dense arrays and a deleted mark in its
// slot; nothing moves, so positions, and thus iterators and entries, survive removals. Dead pairs
// are squeezed out only by an insert that finds the dense arrays full, and the index is rebuilt
// only by inserts.
//
// Sizes: tables are allocated at the first insert, for one entry, and double as the map grows,
// so a small map costs what it holds; the size hint given to hashmap_init is an upper bound on
// that first allocation, never a floor. A caller that knows what will come makes the room at
// once: a hint of at most 16 entries makes the header, tables and cells one block, and
// the core's reserve step makes the tables for a count.
//
// Cells: the TMap hooks take their cells from the map whose hook runs (hashmap_cell_allocate).
// The service offers each new entry one line of its pool (internal/CellPool.h) holding both of
// its cells, so the key, its bytes when short, and the value sit in one cache line. A hook that
// makes its cells itself, or a cell too big for its half, is served from the heap, and its
// entry reads its value through the pair.
#include "wexautil/hashmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "wexautil/internal/Compiler.h"
#include "wexautil/internal/HashMapCore.h"

namespace {

using wexautil::internal::CellContext;
using wexautil::internal::freeSlotFor;
using wexautil::internal::hashesOf;
using wexautil::internal::IndexView;
using wexautil::internal::kCellPaired;
using wexautil::internal::kGroupBytes;
using wexautil::internal::kGroupIndexBytes;
using wexautil::internal::kGroupSlots;
using wexautil::internal::kKeyPaired;
using wexautil::internal::kNameShift;
using wexautil::internal::kNotFound;
using wexautil::internal::kSlotNames;
using wexautil::internal::kSmallMapEntries;
using wexautil::internal::kTagBytes;
using wexautil::internal::kTagDeleted;
using wexautil::internal::kTagEmpty;
using wexautil::internal::LineShape;
using wexautil::internal::offerCell;
using wexautil::internal::ProbeSeq;
using wexautil::internal::restoreCells;
using wexautil::internal::savedCells;
using wexautil::internal::tagOf;
using Map = wexautil::internal::MapLayout;
using Pair = wexautil::internal::MapPair;

constexpr std::uint32_t kEndPos = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kProbeDone = std::numeric_limits<std::uint64_t>::max();  // a probe's end
// Keeps positions, counts and slot words inside 31 bits with room for the bias and markers.
constexpr std::uint32_t kMaxEntries = 0x40000000u;

using wexautil::internal::kKeyInLine;
using wexautil::internal::kValueInLine;

// A map made for at most this many entries (hashmap_init) is one block with its tables and
// cells: a small map read whole costs one allocation instead of five.
constexpr std::uint32_t kMaxHeaderLines = wexautil::internal::kMaxAdoptedLines;

// The lines of the map's pool, from its record's sizes.
LineShape lineShapeOf(const Map* map) {
  return wexautil::internal::lineShapeFor(map->info->keySize, map->info->valueSize);
}
std::uint32_t valueHalf(const Map* map) { return (map->info->valueSize + 7u) & ~7u; }

// A free line of the map's pool, or null when its cells are not pooled. Unchanged when it throws.
char* takeLine(Map* map) { return wexautil::internal::takeLine(map->pool, lineShapeOf(map)); }
void giveLine(Map* map, char* line) {
  wexautil::internal::giveLine(map->pool, lineShapeOf(map), line);
}

struct MapIter {
  Map* map;
  std::uint32_t pos;  // a position in the dense arrays, or kEndPos
};

Map* asMap(void* handle) { return static_cast<Map*>(handle); }
MapIter* asIter(void* iterator) { return static_cast<MapIter*>(iterator); }

std::uint8_t* flagsOf(const Map* map) { return wexautil::internal::flagsOf(*map); }
std::uint32_t groupCountOf(const Map* map) { return wexautil::internal::groupCountOf(*map); }
// The start of the tables block: the index, or the pairs without one.
char* tablesBlock(const Map* map) {
  return reinterpret_cast<char*>(map->pairs) - std::size_t{groupCountOf(map)} * kGroupIndexBytes;
}
using wexautil::internal::maxFill;

// The group count of an index for `entries` entries: at most 3/4 full, at least one group.
std::uint32_t groupCountFor(std::uint32_t entries) {
  std::uint32_t groups = 1;
  while (maxFill(groups) < entries) groups *= 2;
  return groups;
}

// The group count for rebuilding an index to take `entries` entries: the same size when that
// leaves it at most half full (the rebuild only drops deleted tags), else doubled as often as
// needed. An index never shrinks while the map holds entries.
std::uint32_t grownGroupCount(std::uint32_t groups, std::uint32_t entries) {
  while (entries > groups * kGroupSlots / 2) groups *= 2;
  return groups;
}

std::uint8_t log2Of(std::uint32_t powerOfTwo) {
  std::uint8_t bits = 0;
  while ((1u << bits) < powerOfTwo) ++bits;
  return bits;
}

// The groupShift of an index of `groups` groups (0: none).
std::uint8_t groupShiftFor(std::uint32_t groups) {
  return static_cast<std::uint8_t>(groups == 0 ? 0 : 32 - log2Of(groups));
}

// Calls visit(slot) for each slot name of an index of `groups` groups.
template <class Visit>
void forEachSlot(std::uint32_t groups, Visit&& visit) {
  for (std::uint32_t g = 0; g < groups; ++g) {
    for (std::uint32_t i = 0; i < kGroupSlots; ++i) visit(g * kSlotNames + i);
  }
}

// Empties every slot of an index of `groups` groups (the unused tag bytes too).
void clearTags(const IndexView& index, std::uint32_t groups) {
  for (std::uint32_t g = 0; g < groups; ++g) std::memset(index.tagsOf(g), kTagEmpty, kTagBytes);
}

// The position of the live entry of *key, or kNotFound; `slotOut`, when given, receives the
// slot that names it (kNotFound without an index). The caller's key goes first to equalKey, the
// stored key second, and only for an entry whose whole hash is `hash`.
std::uint32_t findKey(const Map* map, void* key, std::uint32_t hash,
                      std::uint32_t* slotOut = nullptr) {
  SHashMapInfo_tag* info = map->info;
  if (map->groupShift == 0) {
    return wexautil::internal::scanSmall(
        *map, hash, [info, key](void* stored) { return info->equalKey(info, key, stored) != 0; });
  }
  const IndexView index(*map);
  const std::uint32_t* hashes = hashesOf(*map);
  const std::uint32_t slot = wexautil::internal::probeSlot(
      *map, index, hash, [info, key, hash, hashes, &index](void* stored, std::uint32_t at) {
        return hashes[index.positions[at]] == hash && info->equalKey(info, key, stored) != 0;
      });
  if (slotOut != nullptr) *slotOut = slot;
  return slot == kNotFound ? kNotFound : index.positions[slot];
}

// The tables share one block: the index, then pairs, hashes and flags, so a map's tables cost
// one allocation. Growing either the entries or the index moves them all, which is cheap next to
// filling them and happens at about the same fill anyway.
std::size_t denseBytes(std::uint32_t capacity) {
  const std::size_t bytes = std::size_t{capacity} * (sizeof(Pair) + sizeof(std::uint32_t) + 1);
  return (bytes + 7) & ~std::size_t{7};
}

void indexEntry(Map* map, const IndexView& index, std::uint32_t slot, std::uint32_t pos) {
  const bool paired = (flagsOf(map)[pos] & kCellPaired) != 0;
  index.fill(slot, tagOf(hashesOf(*map)[pos]),
             reinterpret_cast<std::uintptr_t>(map->pairs[pos].key) | (paired ? kKeyPaired : 0),
             pos);
}

// An index of this many groups or more lies at the start of a block of kGroupBytes alignment,
// so that each group is the pair of cache lines the processor fetches together; the malloc'd
// block it lies in is named by the word just before it. Smaller ones stay in cache anyway.
constexpr std::uint32_t kAlignedGroups = 64;

// Gives up the block of the map's tables: freed, unless they lie in the header's block.
void dropTablesBlock(Map* map) {
  if (map->tablesInHeader != 0) {
    map->tablesInHeader = 0;
    return;
  }
  char* block = tablesBlock(map);
  if (groupCountOf(map) >= kAlignedGroups) block = *reinterpret_cast<char**>(block - sizeof(void*));
  std::free(block);
}

// The bytes of the tables for `capacity` entries and `groups` groups.
std::size_t tableBytes(std::uint32_t capacity, std::uint32_t groups) {
  return std::size_t{groups} * kGroupIndexBytes + denseBytes(capacity);
}

// A block for tables of `bytes` bytes with an index of `groups` groups (see kAlignedGroups), or
// null.
char* newTablesBlock(std::size_t bytes, std::uint32_t groups) {
  if (groups < kAlignedGroups) return static_cast<char*>(std::malloc(bytes));
  char* raw = static_cast<char*>(std::malloc(bytes + kGroupBytes + sizeof(void*)));
  if (raw == nullptr) return nullptr;
  const auto at = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + kGroupBytes - 1) &
                  ~std::uintptr_t{kGroupBytes - 1};
  char* block = raw + (at - reinterpret_cast<std::uintptr_t>(raw));
  std::memcpy(block - sizeof(void*), &raw, sizeof(raw));
  return block;
}

// Indexes every live entry anew, in place: deleted tags go. The index must take them all.
void rebuildIndex(Map* map) {
  const IndexView index(*map);
  const std::uint32_t* hashes = hashesOf(*map);
  clearTags(index, groupCountOf(map));
  for (std::uint32_t pos = 0; pos < map->end; ++pos) {
    if (map->pairs[pos].key != nullptr) {
      indexEntry(map, index, freeSlotFor(*map, index, hashes[pos]), pos);
    }
  }
  map->slotFill = map->live;
}

// Moves the tables to a new block for `capacity` entries and `groups` groups (0: no index),
// with the entries in use (only the live ones, in order, with `compact`, which renumbers them).
// With `keepIndex` (same group count, nothing compacted) the index is copied as it is, deleted
// marks included; else it is rebuilt over the live entries. The new block is `into` when given
// (tableBytes of the two sizes, in the header's block), else allocated. Unchanged when it
// throws.
void moveTables(Map* map, std::uint32_t capacity, std::uint32_t groups, bool compact,
                bool keepIndex, void* into = nullptr) {
  if (capacity > kMaxEntries) throw std::bad_alloc();
  const std::size_t indexBytes = std::size_t{groups} * kGroupIndexBytes;
  char* block = into != nullptr ? static_cast<char*>(into)
                                : newTablesBlock(tableBytes(capacity, groups), groups);
  if (block == nullptr) throw std::bad_alloc();
  auto* pairs = reinterpret_cast<Pair*>(block + indexBytes);
  auto* hashes = reinterpret_cast<std::uint32_t*>(pairs + capacity);
  auto* flags = reinterpret_cast<std::uint8_t*>(hashes + capacity);
  const std::uint32_t oldGroups = groupCountOf(map);
  compact = compact && map->end != map->live;
  const bool copyIndex = keepIndex && !compact && oldGroups != 0 && groups == oldGroups;
  Map shape{};  // the new tables' shape, for their index
  shape.pairs = pairs;
  shape.capacity = capacity;
  shape.groupShift = groupShiftFor(groups);
  const IndexView index(shape);
  if (copyIndex) {
    std::memcpy(block, tablesBlock(map), indexBytes);
  } else if (groups != 0) {
    clearTags(index, groups);
  }
  // A new index over the same positions is filled from the old one, group by group: a slot
  // carries all its entry's index needs but the hash (tag, position, key cell, paired bit), and
  // an entry's home in an index twice the size lies next to twice its old home, so the new
  // index is written almost in order. A large map's rebuild then streams through memory
  // instead of landing on a random line once per entry.
  const bool fromOldIndex = !copyIndex && groups != 0 && oldGroups != 0 && !compact;
  if (fromOldIndex) {
    const IndexView from(*map);
    const std::uint32_t* oldHashes = hashesOf(*map);
    for (std::uint32_t g = 0; g < oldGroups; ++g) {
      const std::uint8_t* tags = from.tagsOf(g);
      for (std::uint32_t live =
               ~wexautil::internal::matchFree(tags) & wexautil::internal::kGroupMatch;
           live != 0; live &= live - 1) {
        const std::uint32_t s = g * kSlotNames + wexautil::internal::lowestSlot(live);
        const std::uint32_t pos = from.positions[s];
        const std::uint32_t place = s & (kSlotNames - 1);
        index.fill(freeSlotFor(shape, index, oldHashes[pos]), tags[place],
                   wexautil::internal::keyWordIn(tags, place), pos);
      }
    }
  }
  std::uint32_t to = 0;
  if (map->pairs != nullptr) {
    const std::uint32_t* oldHashes = hashesOf(*map);
    const std::uint8_t* oldFlags = flagsOf(map);
    for (std::uint32_t from = 0; from < map->end; ++from) {
      if (compact && map->pairs[from].key == nullptr) continue;
      pairs[to] = map->pairs[from];
      hashes[to] = oldHashes[from];
      flags[to] = oldFlags[from];
      ++to;
    }
  }
  if (map->pairs != nullptr) dropTablesBlock(map);
  map->tablesInHeader = into != nullptr ? 1 : 0;
  map->pairs = pairs;
  map->capacity = capacity;
  map->end = to;
  map->groupShift = shape.groupShift;
  if (copyIndex) return;
  if (fromOldIndex) {
    map->slotFill = map->live;
    return;
  }
  map->slotFill = 0;
  if (groups != 0) rebuildIndex(map);
}

// Squeezes the dead pairs out in place: live entries move down in order. No allocation, so a
// map whose pairs keep moving to the end (a set of a present key) pays for the entries, not for
// new tables.
void compactInPlace(Map* map) {
  std::uint32_t* hashes = hashesOf(*map);
  std::uint8_t* flags = flagsOf(map);
  std::uint32_t first = 0;
  while (first < map->end && map->pairs[first].key == nullptr) ++first;
  if (map->end - first == map->live) {
    // Every dead pair lies before the first live one (the pattern of a set of each key in turn,
    // the oldest first): the live entries move down as one block and every position drops by
    // the same amount, which each slot takes in one pass.
    std::memmove(map->pairs, map->pairs + first, std::size_t{map->live} * sizeof(Pair));
    std::memmove(hashes, hashes + first, std::size_t{map->live} * sizeof(std::uint32_t));
    std::memmove(flags, flags + first, map->live);
    if (map->groupShift != 0) {
      const IndexView index(*map);
      forEachSlot(groupCountOf(map), [&index, first](std::uint32_t s) {
        if ((index.tag(s) & kTagEmpty) == 0) index.positions[s] -= first;
      });
    }
    map->end = map->live;
    return;
  }
  std::uint32_t to = 0;
  for (std::uint32_t from = 0; from < map->end; ++from) {
    if (map->pairs[from].key == nullptr) continue;
    if (from != to) {
      map->pairs[to] = map->pairs[from];
      hashes[to] = hashes[from];
      flags[to] = flags[from];
    }
    ++to;
  }
  map->end = to;
  // Positions moved by different amounts: the index is made again over them, in place.
  if (map->groupShift != 0) rebuildIndex(map);
}

void freeTables(Map* map) {
  if (map->pairs != nullptr) dropTablesBlock(map);
  wexautil::internal::releaseAll(map->pool, lineShapeOf(map));
  map->pairs = nullptr;
  map->capacity = map->end = map->live = map->slotFill = 0;
  map->groupShift = 0;
}

// The capacity of the dense arrays after `capacity`: a map of one entry goes to four (most
// small maps hold a few: one allocation fewer than doubling), then each size doubles.
std::uint32_t grownCapacity(std::uint32_t capacity) { return capacity == 1 ? 4 : capacity * 2; }

// Makes room for one new entry; true when entries were renumbered or the index replaced, so
// a slot found before is stale. Unchanged when it throws.
bool reserveOne(Map* map) {
  bool moved = false;
  const std::uint32_t dead = map->end - map->live;
  if (map->end == map->capacity) {
    // Many dead pairs: squeeze them out rather than grow. Few: doubling is cheaper overall.
    if (dead >= map->capacity / 4 && dead != 0) {
      compactInPlace(map);
    } else {
      if (map->capacity >= kMaxEntries) throw std::bad_alloc();
      // The index is copied along as it is, and grows by itself, group by group from the old
      // one, when it fills. A large index that could not take the grown arrays' entries grows
      // with them instead: its rebuild then takes the place of the copy, which for a large map
      // is most of a growth's memory traffic.
      const std::uint32_t capacity = grownCapacity(map->capacity);
      std::uint32_t groups = groupCountOf(map);
      if (groups >= kAlignedGroups && maxFill(groups) < capacity) groups *= 2;
      moveTables(map, capacity, groups, false, true);
    }
    moved = true;
  }
  if (map->groupShift == 0) {
    if (map->live + 1 > kSmallMapEntries) {
      moveTables(map, map->capacity, groupCountFor(map->live + 1), false, false);
      moved = true;
    }
  } else if (map->slotFill + 1 > maxFill(groupCountOf(map))) {
    moveTables(map, map->capacity, grownGroupCount(groupCountOf(map), map->live + 1), false, false);
    moved = true;
  }
  return moved;
}

// The first tables of a map: for one entry, or the `entries` a copy needs.
void allocateTables(Map* map, std::uint32_t entries) {
  if (entries == 0) entries = 1;
  moveTables(map, entries, entries > kSmallMapEntries ? groupCountFor(entries) : 0, false, false);
}

// Makes room for `entries` more live entries (the core's reserve). Unchanged when it throws.
void reserveEntries(Map* map, std::uint32_t entries) {
  const std::uint64_t want = std::uint64_t{map->live} + entries;
  if (want > kMaxEntries) throw std::bad_alloc();
  const auto total = static_cast<std::uint32_t>(want);
  const std::uint32_t groups = total > kSmallMapEntries
                                   ? std::max(groupCountOf(map), groupCountFor(total))
                                   : groupCountOf(map);
  // Enough room already: the free entries, and an index that takes them all without a rebuild.
  const bool roomy = map->pairs != nullptr && map->capacity - map->end >= entries &&
                     groups == groupCountOf(map) &&
                     (groups == 0 || map->slotFill + entries <= maxFill(groups));
  if (roomy) return;
  // Otherwise the tables move once, without dead pairs; the index is rebuilt, which drops
  // deleted tags, and groupCountFor(total) takes every entry.
  moveTables(map, std::max(map->capacity, total), groups, true, false);
}

// Makes `line` (null: none) the line whose cells the hooks' frees leave to the service.
void setDying(const Map* map, char* line) {
  wexautil::internal::setDyingLine(line, lineShapeOf(map).bytes);
}

// The cells of an entry being made: owns what the hooks made, and the offered line, until the
// entry takes them. While it lives, a cell of the line that a hook frees (a constructor that
// threw, say) is not given to the heap: the line goes back to the pool as a whole.
class NewCells {
 public:
  NewCells(Map* m, char* l) : map(m), line(l), saved(savedCells()) { setDying(m, l); }
  ~NewCells() {
    SHashMapInfo_tag* info = map->info;
    offerCell(nullptr, 0);
    if (key != nullptr) info->deleteKey(info, key);
    if (value != nullptr) info->deleteVal(info, value);
    restoreCells(saved);
    if (line != nullptr) giveLine(map, line);
  }
  NewCells(const NewCells&) = delete;
  NewCells& operator=(const NewCells&) = delete;

  Map* map;
  char* line;
  CellContext saved;
  void* key = nullptr;
  void* value = nullptr;
};

// Makes room for one new entry of `hash`; returns the slot it takes (kNotFound without an
// index). Unchanged when it throws.
WEXAUTIL_ALWAYS_INLINE std::uint32_t roomForNew(Map* map, std::uint32_t hash) {
  if (map->pairs == nullptr) {
    allocateTables(map, 1);
  } else {
    reserveOne(map);
  }
  return map->groupShift != 0 ? freeSlotFor(*map, IndexView(*map), hash) : kNotFound;
}

std::uint32_t recordEntry(Map* map, std::uint32_t slot, std::uint32_t hash, const Pair& pair,
                          std::uint8_t flags) noexcept {
  return wexautil::internal::recordEntry(*map, slot, hash, pair, flags);
}

// Stores new cells copied from `key` and `value` (null: a default value; `key` null: a default
// key) at the end, in `slot` of the index (kNotFound without one).
std::uint32_t appendEntry(Map* map, std::uint32_t slot, std::uint32_t hash, void* key,
                          void* value) {
  SHashMapInfo_tag* info = map->info;
  NewCells cells(map, takeLine(map));
  const std::uint32_t keyBytes = wexautil::internal::pairedValueOffset(info->keySize);
  offerCell(cells.line, keyBytes);
  cells.key = info->newKey(info);
  offerCell(nullptr, 0);
  if (key != nullptr) info->copyKey(info, key, cells.key);
  offerCell(cells.line != nullptr ? cells.line + keyBytes : nullptr, valueHalf(map));
  cells.value = info->newVal(info);
  offerCell(nullptr, 0);
  if (value != nullptr) info->copyVal(info, value, cells.value);  // null: the default value
  std::uint8_t flags = 0;
  if (cells.line != nullptr) {
    if (cells.key == cells.line) flags |= kKeyInLine;
    if (cells.value == cells.line + keyBytes) flags |= kValueInLine;
    if (flags == (kKeyInLine | kValueInLine)) flags |= kCellPaired;
  }
  const std::uint32_t pos = recordEntry(map, slot, hash, Pair{cells.key, cells.value}, flags);
  cells.key = cells.value = nullptr;
  if (flags != 0) cells.line = nullptr;  // the entry holds it now; else it goes back
  return pos;
}

// Appends a new entry of `hash` whose cells are the two halves of a free pool line, for the
// caller to construct in place. Returns its position. The map must pool its cells (lineBytes
// nonzero). Unchanged when it throws.
std::uint32_t appendLine(Map* map, std::uint32_t hash) {
  const std::uint32_t slot = roomForNew(map, hash);
  char* line = takeLine(map);
  return recordEntry(map, slot, hash, Pair{line, line + lineShapeOf(map).keyHalf},
                     kKeyInLine | kValueInLine | kCellPaired);
}

// The pool line that holds a cell of the entry with `pair` and `flags`, or null.
char* lineOf(const Map* map, const Pair& pair, std::uint8_t flags) {
  if ((flags & kKeyInLine) != 0) return static_cast<char*>(pair.key);
  if ((flags & kValueInLine) != 0) {
    return static_cast<char*>(pair.value) -
           wexautil::internal::pairedValueOffset(map->info->keySize);
  }
  return nullptr;
}

// Destroys the cells of the entry at `pos` (not yet marked dead) and gives back its line.
void destroyEntryCells(Map* map, const Pair& pair, std::uint8_t flags) {
  SHashMapInfo_tag* info = map->info;
  char* line = lineOf(map, pair, flags);
  const CellContext saved = savedCells();
  setDying(map, line);
  info->deleteKey(info, pair.key);
  info->deleteVal(info, pair.value);
  restoreCells(saved);
  if (line != nullptr) giveLine(map, line);
}

// Marks the live entry at `pos` (named by `slot` when the map has an index) dead and destroys
// its cells.
void killEntry(Map* map, std::uint32_t slot, std::uint32_t pos) {
  const Pair pair = map->pairs[pos];
  const std::uint8_t flags = flagsOf(map)[pos];
  if (map->groupShift != 0) {
    // A group that holds an empty slot ends every probe that reaches it, so no entry lies
    // beyond it on a probe that passes it: its slot may be empty again, and misses stay short.
    // In a full group the slot keeps a deleted tag, which probes pass.
    const IndexView index(*map);
    if (wexautil::internal::matchEmpty(index.tagsOf(slot >> kNameShift)) != 0) {
      index.tag(slot) = kTagEmpty;
      --map->slotFill;
    } else {
      index.tag(slot) = kTagDeleted;
    }
  }
  map->pairs[pos] = Pair{nullptr, nullptr};
  --map->live;
  // Dead pairs at the very end are dropped at once: no live entry moves, so positions hold.
  while (map->end != 0 && map->pairs[map->end - 1].key == nullptr) --map->end;
  destroyEntryCells(map, pair, flags);
}

// The slot that names the live entry at `pos`: on its hash's probe sequence by construction.
// Any value without an index.
// The slot that names the live entry at `pos`: on its hash's probe sequence by construction.
// kNotFound without an index.
std::uint32_t slotOfPos(const Map* map, std::uint32_t pos) {
  if (map->groupShift == 0) return kNotFound;
  const IndexView index(*map);
  return wexautil::internal::probeSlot(
      *map, index, hashesOf(*map)[pos],
      [&index, pos](void*, std::uint32_t slot) { return index.positions[slot] == pos; });
}

std::uint32_t nextLive(const Map* map, std::uint32_t from) {
  for (std::uint32_t pos = from; pos < map->end; ++pos) {
    if (map->pairs[pos].key != nullptr) return pos;
  }
  return kEndPos;
}

bool isLive(const Map* map, std::uint32_t pos) {
  return pos < map->end && map->pairs[pos].key != nullptr;
}

// Destroys the cells of every live entry, for clear and uninit, which free the pool whole right
// after: no line is given back one by one, and the hooks' context is saved once for the walk
// (a hook that runs another map's service calls restores it before it returns).
void destroyCells(Map* map) {
  SHashMapInfo_tag* info = map->info;
  const CellContext saved = savedCells();
  for (std::uint32_t pos = 0; pos < map->end; ++pos) {
    const Pair pair = map->pairs[pos];
    if (pair.key == nullptr) continue;
    setDying(map, lineOf(map, pair, flagsOf(map)[pos]));
    info->deleteKey(info, pair.key);
    info->deleteVal(info, pair.value);
  }
  restoreCells(saved);
}

// A new empty map in `memory` (a header's bytes at least).
Map* initMap(void* memory, SHashMapInfo_tag* info) {
  Map* map = new (memory) Map{};
  map->info = info;
  return map;
}

Map* newMap(SHashMapInfo_tag* info) { return initMap(::operator new(sizeof(Map)), info); }

struct MapDeleter {
  void operator()(Map* map) const { hashmap_uninit(map); }
};

void* encodeEntry(std::uint32_t pos) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(pos) + 1);
}

// Makes room for, and appends, a new entry of `hash` whose key is absent. Returns its position.
std::uint32_t appendNew(Map* map, std::uint32_t hash, void* key, void* value) {
  return appendEntry(map, roomForNew(map, hash), hash, key, value);
}

// Makes the live entry at `found` (named by `slot`, kNotFound without an index) the last one
// and returns its value cell. The pair moves: its old place becomes a dead pair, its slot names the
// new one. The index keeps its fill, so only the entry array may need room.
void* moveLast(Map* map, std::uint32_t found, std::uint32_t slot) {
  if (found + 1 == map->end) return map->pairs[found].value;  // already the last
  if (map->end == map->capacity) {
    const std::uint32_t dead = map->end - map->live;
    const std::uint32_t hash = hashesOf(*map)[found];
    if (dead >= map->capacity / 4 && dead != 0) {
      // Squeezing renumbers the entries: find this one again by its key cell.
      void* key = map->pairs[found].key;
      compactInPlace(map);
      found = wexautil::internal::findEntry(
          *map, hash, [key](void* stored) { return stored == key; }, slot);
      if (found + 1 == map->end) return map->pairs[found].value;
    } else {
      if (map->capacity >= kMaxEntries) throw std::bad_alloc();
      moveTables(map, grownCapacity(map->capacity), groupCountOf(map), false, true);
    }
  }
  return wexautil::internal::moveToEnd(*map, found, slot);
}

// The core's steps (wexautil_map_core): what the typed map calls beside the published service.

void* placeLastHashed(void* handle, void* key, std::uint32_t keyHash) {
  Map* map = asMap(handle);
  std::uint32_t slot = kNotFound;
  const std::uint32_t found = map->pairs == nullptr ? kNotFound : findKey(map, key, keyHash, &slot);
  if (found == kNotFound) {
    const std::uint32_t pos = appendNew(map, keyHash, key, nullptr);  // may move the pairs
    return map->pairs[pos].value;
  }
  return moveLast(map, found, slot);
}

void coreClearDestroyed(void* handle) {
  Map* map = asMap(handle);
  if (map == nullptr) return;
  // Cells outside the pool came from hashmap_cell_allocate; pool lines go with their blocks.
  const std::uint8_t* flags = flagsOf(map);
  for (std::uint32_t pos = 0; pos < map->end; ++pos) {
    const Pair pair = map->pairs[pos];
    if (pair.key == nullptr) continue;
    if ((flags[pos] & kKeyInLine) == 0) ::operator delete(pair.key);
    if ((flags[pos] & kValueInLine) == 0) ::operator delete(pair.value);
  }
  freeTables(map);
}

void coreReserve(void* handle, std::uint32_t entries) {
  Map* map = asMap(handle);
  if (map == nullptr || entries == 0) return;
  reserveEntries(map, entries);
}

void* coreMoveLast(void* handle, std::uint32_t position, std::uint32_t slot) {
  Map* map = asMap(handle);
  WEXAUTIL_ASSERT(map != nullptr, "a map made by hashmap_init");
  if (!isLive(map, position)) return nullptr;
  if (map->groupShift == 0) {
    slot = kNotFound;
  } else if ((slot >> kNameShift) >= groupCountOf(map) ||
             (slot & (kSlotNames - 1)) >= kGroupSlots ||
             (IndexView(*map).tag(slot) & kTagEmpty) != 0 ||
             IndexView(*map).positions[slot] != position) {
    slot = slotOfPos(map, position);  // not the slot of that entry: found here
  }
  return moveLast(map, position, slot);
}

void* const* corePlaceNew(void* handle, std::uint32_t keyHash) {
  Map* map = asMap(handle);
  WEXAUTIL_ASSERT(map != nullptr, "a map made by hashmap_init");
  const std::uint32_t pos = appendNew(map, keyHash, nullptr, nullptr);
  return reinterpret_cast<void* const*>(&map->pairs[pos]);
}

void* const* corePlaceNewLine(void* handle, std::uint32_t keyHash) {
  Map* map = asMap(handle);
  WEXAUTIL_ASSERT(map != nullptr, "a map made by hashmap_init");
  if (lineShapeOf(map).bytes == 0) return nullptr;
  const std::uint32_t pos = appendLine(map, keyHash);
  return reinterpret_cast<void* const*>(&map->pairs[pos]);
}

constexpr wexautil::internal::MapCore kCore{wexautil::internal::kHashMapLayoutVersion,
                                            &coreMoveLast,
                                            &corePlaceNew,
                                            &corePlaceNewLine,
                                            &coreReserve,
                                            &coreClearDestroyed};

}  // namespace

extern "C" {

void* hashmap_init(int size, SHashMapInfo_tag* info) {
  // The hint bounds the first tables. A small one (at most kMaxHeaderLines entries, where the
  // cells are pooled) is taken as it is: the header, the tables and the cells of that many
  // entries are one block. Any larger one is ignored: such a map grows from its smallest size,
  // so the hint costs nothing and the map pays for what it holds.
  const LineShape line = wexautil::internal::lineShapeFor(info->keySize, info->valueSize);
  if (size < 1 || size > static_cast<int>(kMaxHeaderLines) || line.bytes == 0) {
    return newMap(info);
  }
  // The block: the header, the tables, then (at the 16-byte alignment a pool block needs) the
  // pool block the map adopts.
  const auto entries = static_cast<std::uint32_t>(size);
  const std::uint32_t groups = entries > kSmallMapEntries ? groupCountFor(entries) : 0;
  const std::size_t poolAt = (sizeof(Map) + tableBytes(entries, groups) + 15) & ~std::size_t{15};
  static_assert(sizeof(Map) % 8 == 0, "the tables after the header are 8-byte aligned");
  void* memory = ::operator new(poolAt + wexautil::internal::adoptedBlockBytes(line, entries));
  Map* map = initMap(memory, info);
  map->headerUnits = static_cast<std::uint8_t>(poolAt / 16);  // under 64 for 16 entries
  // Cannot throw: nothing is allocated.
  moveTables(map, entries, groups, false, false, static_cast<char*>(memory) + sizeof(Map));
  wexautil::internal::adoptBlock(map->pool, line, static_cast<char*>(memory) + poolAt, entries);
  return map;
}

void* hashmap_duplicate(void* handle) {
  const Map* source = asMap(handle);
  std::unique_ptr<Map, MapDeleter> copy(newMap(source->info));
  if (source->live == 0) return copy.release();
  Map* map = copy.get();
  allocateTables(map, source->live);
  const std::uint32_t* hashes = hashesOf(*source);
  for (std::uint32_t pos = 0; pos < source->end; ++pos) {
    const Pair pair = source->pairs[pos];
    if (pair.key == nullptr) continue;
    const std::uint32_t hash = hashes[pos];
    const std::uint32_t slot =
        map->groupShift != 0 ? freeSlotFor(*map, IndexView(*map), hash) : kNotFound;
    appendEntry(map, slot, hash, pair.key, pair.value);
  }
  return copy.release();
}

void hashmap_uninit(void* handle) {
  Map* map = asMap(handle);
  if (map == nullptr) return;
  destroyCells(map);
  freeTables(map);
  ::operator delete(map);  // the header's block, with its first pool block when it has one
}

void hashmap_clear(void* handle) {
  Map* map = asMap(handle);
  if (map == nullptr) return;
  destroyCells(map);
  freeTables(map);
}

std::uint32_t hashmap_layout_version() { return wexautil::internal::kHashMapLayoutVersion; }

const wexautil::internal::MapCore* wexautil_map_core(std::uint32_t version) {
  return version == wexautil::internal::kHashMapLayoutVersion ? &kCore : nullptr;
}

SHashMapInfo_tag* hashmap_info(void* handle) {
  const Map* map = asMap(handle);
  return map == nullptr ? nullptr : map->info;
}

std::int32_t hashmap_count(void* handle) {
  const Map* map = asMap(handle);
  return map == nullptr ? 0 : static_cast<std::int32_t>(map->live);
}

std::int32_t hashmap_allocated(void* handle) {
  const Map* map = asMap(handle);
  if (map == nullptr) return 0;
  // The cells: the map's pool when its hooks take cells from it, else (hooks that allocate on
  // their own) one key and one value per entry.
  const std::uint64_t ownCells =
      std::uint64_t{map->live} * (std::uint64_t{map->info->keySize} + map->info->valueSize);
  const std::uint64_t pooled = wexautil::internal::heldBytes(map->pool, lineShapeOf(map));
  const std::uint64_t tables =
      map->pairs == nullptr || map->tablesInHeader != 0  // counted with the header
          ? 0
          : tableBytes(map->capacity, groupCountOf(map)) +
                (groupCountOf(map) >= kAlignedGroups ? kGroupBytes + sizeof(void*) : 0);
  // A header made with its first tables and cells holds their bytes, wherever the tables are
  // now (the cells are counted with the pool).
  const std::uint64_t header =
      map->headerUnits != 0 ? std::uint64_t{map->headerUnits} * 16 : sizeof(Map);
  const std::uint64_t bytes = header + tables + (pooled > ownCells ? pooled : ownCells);
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(bytes > kMax ? kMax : bytes);
}

void* hashmap_insert(void* handle, void* key, void* value) {
  Map* map = asMap(handle);
  WEXAUTIL_ASSERT(map != nullptr && key != nullptr && value != nullptr,
                  "a map made by hashmap_init, and a key and a value to copy");
  SHashMapInfo_tag* info = map->info;
  const std::uint32_t hash = info->hash(info, key);
  if (map->pairs != nullptr) {
    const std::uint32_t found = findKey(map, key, hash);
    if (found != kNotFound) {
      info->copyVal(info, value, map->pairs[found].value);
      return encodeEntry(found);
    }
  }
  return encodeEntry(appendNew(map, hash, key, value));
}

void* hashmap_place_last(void* handle, void* key) {
  Map* map = asMap(handle);
  WEXAUTIL_ASSERT(map != nullptr && key != nullptr, "a map made by hashmap_init, and a key");
  return placeLastHashed(handle, key, map->info->hash(map->info, key));
}

void* hashmap_find(void* handle, void* key) {
  Map* map = asMap(handle);
  WEXAUTIL_ASSERT(map != nullptr && key != nullptr, "a map made by hashmap_init, and a key");
  std::uint32_t pos = kEndPos;
  if (map->live != 0) {
    const std::uint32_t found = findKey(map, key, map->info->hash(map->info, key));
    if (found != kNotFound) pos = found;
  }
  return new MapIter{map, pos};
}

void* hashmap_begin(void* handle) {
  Map* map = asMap(handle);
  return new MapIter{map, nextLive(map, 0)};
}

void* hashmap_end(void* handle) { return new MapIter{asMap(handle), kEndPos}; }

void hashmap_remove(void* handle, void* key) {
  Map* map = asMap(handle);
  if (map == nullptr || map->live == 0) return;
  std::uint32_t slot = kNotFound;
  const std::uint32_t pos = findKey(map, key, map->info->hash(map->info, key), &slot);
  if (pos != kNotFound) killEntry(map, slot, pos);
}

void hashmap_erase(void* handle, void* iterator) {
  Map* map = asMap(handle);
  const MapIter* it = asIter(iterator);
  if (map == nullptr || it == nullptr || !isLive(map, it->pos)) return;
  killEntry(map, slotOfPos(map, it->pos), it->pos);
}

void* hashmapiter_init_from_entry(void* handle, void* entry) {
  const auto raw = reinterpret_cast<std::uintptr_t>(entry);
  return new MapIter{asMap(handle), raw == 0 ? kEndPos : static_cast<std::uint32_t>(raw - 1)};
}

void* hashmapiter_init_from(void* iterator) { return new MapIter{*asIter(iterator)}; }

void hashmapiter_next(void* iterator) {
  MapIter* it = asIter(iterator);
  if (it->pos != kEndPos) it->pos = nextLive(it->map, it->pos + 1);
}

void* hashmapiter_key(void* iterator) {
  const MapIter* it = asIter(iterator);
  return isLive(it->map, it->pos) ? it->map->pairs[it->pos].key : nullptr;
}

void* hashmapiter_dereference(void* iterator) {
  const MapIter* it = asIter(iterator);
  return isLive(it->map, it->pos) ? it->map->pairs[it->pos].value : nullptr;
}

int hashmapiter_equal(void* a, void* b) {
  const MapIter* x = asIter(a);
  const MapIter* y = asIter(b);
  return x->map == y->map && x->pos == y->pos;
}

int hashmapiter_not_equal(void* a, void* b) { return !hashmapiter_equal(a, b); }

void hashmapiter_uninit(void* iterator) { delete asIter(iterator); }

void* hashmap_lookup(void* handle, void* key) {
  const Map* map = asMap(handle);
  if (map == nullptr || map->live == 0) return nullptr;
  const std::uint32_t pos = findKey(map, key, map->info->hash(map->info, key));
  return pos == kNotFound ? nullptr : map->pairs[pos].value;
}

void* hashmap_lookup_hashed(void* handle, void* key, std::uint32_t keyHash) {
  const Map* map = asMap(handle);
  if (map == nullptr || map->live == 0) return nullptr;
  const std::uint32_t pos = findKey(map, key, keyHash);
  return pos == kNotFound ? nullptr : map->pairs[pos].value;
}

void* const* hashmap_probe_next(void* handle, std::uint32_t keyHash, std::uint64_t* cursor) {
  const Map* map = asMap(handle);
  WEXAUTIL_ASSERT(cursor != nullptr, "a cursor that starts at 0");
  if (map == nullptr || map->live == 0 || *cursor == kProbeDone) return nullptr;
  static_assert(sizeof(Pair) == 2 * sizeof(void*), "a pair is its two cell pointers");
  const std::uint32_t* hashes = hashesOf(*map);
  if (map->groupShift == 0) {
    // Without an index the cursor is the position after the candidate handed out last.
    for (std::uint64_t pos = *cursor; pos < map->end; ++pos) {
      if (hashes[pos] == keyHash && map->pairs[pos].key != nullptr) {
        *cursor = pos + 1;
        return reinterpret_cast<void* const*>(&map->pairs[pos]);
      }
    }
    *cursor = kProbeDone;
    return nullptr;
  }
  // The cursor is the place, in probe order, of the slot handed out last, plus one (0: none
  // yet): the groups probed before its own, times the group's slots, plus its slot in the
  // group. A resumed probe retakes those groups and skips the slots already seen. Candidates
  // are the slots whose whole hash matches: few.
  const IndexView index(*map);
  const std::uint8_t tag = tagOf(keyHash);
  ProbeSeq seq(*map, keyHash);
  std::uint64_t groups = *cursor == 0 ? 0 : (*cursor - 1) / kSlotNames;
  std::uint32_t seen =
      *cursor == 0 ? 0 : static_cast<std::uint32_t>((*cursor - 1) % kSlotNames) + 1;
  for (std::uint64_t g = 0; g < groups; ++g) seq.next();
  for (;; seq.next(), ++groups, seen = 0) {
    const std::uint8_t* tags = index.tagsOf(seq.group());
    std::uint32_t bits = wexautil::internal::matchTag(tags, tag) & ~((1u << seen) - 1u);
    for (; bits != 0; bits &= bits - 1) {
      const std::uint32_t inGroup = wexautil::internal::lowestSlot(bits);
      const std::uint32_t pos = index.positions[seq.group() * kSlotNames + inGroup];
      if (hashes[pos] == keyHash) {
        *cursor = groups * kSlotNames + inGroup + 1;
        return reinterpret_cast<void* const*>(&map->pairs[pos]);
      }
    }
    if (wexautil::internal::matchEmpty(tags) != 0) break;
  }
  *cursor = kProbeDone;
  return nullptr;
}

void* hashmap_cell_allocate(std::uint32_t byteCount) {
  return wexautil::internal::serveCell(byteCount);
}

void hashmap_cell_free(void* cell, std::uint32_t byteCount) noexcept {
  (void)byteCount;
  wexautil::internal::returnCell(cell);
}

int hashmap_next_pair(void* handle, std::uint32_t* position, void** key, void** value) {
  const Map* map = asMap(handle);
  if (map == nullptr || position == nullptr) return 0;
  const std::uint32_t pos = nextLive(map, *position);
  if (pos == kEndPos) {
    if (*position < map->end) *position = map->end;
    return 0;
  }
  *position = pos + 1;
  if (key != nullptr) *key = map->pairs[pos].key;
  if (value != nullptr) *value = map->pairs[pos].value;
  return 1;
}

}  // extern "C"

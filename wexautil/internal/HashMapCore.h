// SPDX-License-Identifier: MIT
// The private core of the hash-map store, shared by the two libraries: the layout of a map, the
// one probe sequence, and the steps the typed map takes for speed that the published service
// (wexautil/hashmap.h) does not offer a C caller. The libraries are built and shipped together;
// nothing here is installed or a documented export. kHashMapLayoutVersion names this layout and
// these steps: kesbase_std asks wexautil for the steps of its own version at load
// (wexautil_map_core) and stops there, loudly, when the loaded wexautil has another. Change the
// version with any change to the structures below, to the probe or to a step's contract.
//
// A map, drawn once (the header is the handle; every table lies in one block):
//
//   MapLayout (header)           tables block (malloc, or right after the header: tablesInHeader)
//   +-------------+      +----------------------+------------------+----------+---------+
//   | info        |      | Slot[slotCount]      | MapPair[capacity]| u32 hash | u8 flag |
//   | pairs  -----+----->|   (absent: <= 8      | key*, value*     | [cap.]   | [cap.]  |
//   | blocks      |      |    entries, shift 0) | insertion order  |          |         |
//   | capacity    |      +----------------------+------------------+----------+---------+
//   | end, live   |         ^ slotsOf: pairs - slotCount     | each pair names two cells:
//   | slotFill    |                                          v
//   | slotShift   |      cell pool (blocks of lines; a line = key cell | value cell, the value
//   | lineSize ...|       pairedValueOffset(keySize) bytes after the key; cells never move)
//   +-------------+
//
//   Slot = { u64 word: hash (high 32) | paired bit | position + kSlotBias (low 31), key* }
//          word 0: empty, 1: deleted (a tombstone that keeps probes going)
//
// Positions [0, end) of the dense arrays are in insertion order; a dead pair has null cells.
// Every precondition a step below trusts its caller with is checked by WEXAUTIL_ASSERT in the
// debug and sanitizer builds.
#ifndef WEXAUTIL_INTERNAL_HASHMAPCORE_H
#define WEXAUTIL_INTERNAL_HASHMAPCORE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "wexautil/CompilerInternal.h"
#include "wexautil/WexaUtilExport.h"
#include "wexautil/hashmap.h"

namespace wexautil::internal {

inline constexpr std::uint32_t kHashMapLayoutVersion = 5;

/// One entry's cells, made by the record's hooks. A dead entry has both null.
struct MapPair {
  void* key;
  void* value;
};

/// The bytes from a key cell to its value cell when the two share one pool line: the key's
/// size rounded up to 8, for every instantiation alike.
inline constexpr std::uint32_t pairedValueOffset(std::uint32_t keySize) noexcept {
  return (keySize + 7u) & ~7u;
}

/// An index slot. `word` is empty (0), deleted (1), or a live entry's 32-bit hash (high half)
/// and, in the low half, its position plus kSlotBias, with kSlotPaired set when its value cell
/// lies pairedValueOffset bytes after its key cell. `key` is the live entry's key cell. So a
/// probe rejects a candidate on the slot's own hash, and a hit reads the key and the value
/// from the one cache line the pool gives both cells: the slot and that line, two cold lines
/// per lookup.
struct Slot {
  std::uint64_t word;
  void* key;
};
inline constexpr std::uint64_t kSlotEmpty = 0;
inline constexpr std::uint64_t kSlotDeleted = 1;
inline constexpr std::uint32_t kSlotBias = 2;
inline constexpr std::uint32_t kSlotPaired = 0x80000000u;
inline constexpr std::uint32_t kSlotPosMask = 0x7FFFFFFFu;

/// The word of the live entry at `pos` whose hash is `hash`.
inline constexpr std::uint64_t slotWord(std::uint32_t pos, std::uint32_t hash,
                                        bool paired) noexcept {
  return (std::uint64_t{hash} << 32) | (pos + kSlotBias) | (paired ? kSlotPaired : 0u);
}
/// The position a live slot word names.
inline constexpr std::uint32_t slotPos(std::uint64_t word) noexcept {
  return (static_cast<std::uint32_t>(word) & kSlotPosMask) - kSlotBias;
}
/// The hash a live slot word holds.
inline constexpr std::uint32_t slotHash(std::uint64_t word) noexcept {
  return static_cast<std::uint32_t>(word >> 32);
}
inline constexpr std::uint32_t kNotFound = std::numeric_limits<std::uint32_t>::max();

/// Maps of at most this many entries keep no index: a lookup scans their hashes, which sit in
/// one or two cache lines, and a small map pays for no slots.
inline constexpr std::uint32_t kSmallMapEntries = 8;

/// A map: entries in insertion order in three dense arrays (the cells; their 32-bit hashes,
/// to scan a small map and rebuild the index from; their cell flags), plus, above
/// kSmallMapEntries, an open-addressed index of slots naming entries by position. One block
/// holds them all, the index first, so the index is found from `pairs` and the slot count.
/// Kept small: it is most of what an empty map costs.
struct MapLayout {
  SHashMapInfo_tag* info;
  MapPair* pairs;                ///< [capacity], [0, end) in use; hashes and flags follow
  void* blocks;                  ///< the map's cell pool (HashMap.cpp), null until a cell is made
  void* freeLines;               ///< the pool's free lines
  std::uint32_t capacity;        ///< of the dense arrays
  std::uint32_t end;             ///< pairs in use, live or dead; the last one is live
  std::uint32_t live;            ///< live pairs; 0 whenever there are no tables
  std::uint32_t slotFill;        ///< slots not empty (live plus deleted marks)
  std::uint8_t slotShift;        ///< 32 - log2(slotCount) with an index, 0 without one
  std::uint8_t tablesInHeader;   ///< the tables lie in the header's block (hashmap_init)
  std::uint16_t lineSize;        ///< bytes of a pool line of both cells; 0: cells are not pooled
  std::uint16_t keyHalfSize;     ///< bytes of a line's key half (with lineSize nonzero)
  std::uint8_t headerPoolAt;     ///< where the first pool block lies in the header's block, in
                                 ///< 16-byte units; 0: the header is a block of its own
  std::uint8_t headerPoolLines;  ///< the lines of that block
};

static_assert(sizeof(MapLayout) <= 56, "a map's header is most of what an empty map costs");

/// The index of a map, just before its pairs, or null while the map keeps none.
inline Slot* slotsOf(const MapLayout& map) noexcept {
  if (map.slotShift == 0) return nullptr;
  return reinterpret_cast<Slot*>(map.pairs) - ((0xFFFFFFFFu >> map.slotShift) + 1u);
}

/// The hashes of a map's entries, parallel to its pairs.
inline std::uint32_t* hashesOf(const MapLayout& map) noexcept {
  return reinterpret_cast<std::uint32_t*>(map.pairs + map.capacity);
}
/// The flags of a map's entries (kCellPaired and the pool's bits), parallel to its pairs.
inline std::uint8_t* flagsOf(const MapLayout& map) noexcept {
  return reinterpret_cast<std::uint8_t*>(hashesOf(map) + map.capacity);
}
/// Entry flag: the value cell lies pairedValueOffset bytes after the key cell, in one pool line.
inline constexpr std::uint8_t kCellPaired = 1;

/// The one probe sequence of every lookup and insert: the home slot by Fibonacci hashing (which
/// spreads weak hashes, such as small integers, over the table), then triangular steps 1, 2, 3,
/// … modulo the slot count, which keep an absent key's probe short at a high fill. Termination:
/// the offsets k(k+1)/2 visit every slot of a power-of-two table once in its first slotCount
/// steps, and an index is at most 3/4 full, so every probe meets an empty slot before it could
/// visit a slot twice.
class ProbeSeq {
 public:
  ProbeSeq(const MapLayout& map, std::uint32_t hash) noexcept
      : mask(0xFFFFFFFFu >> map.slotShift), at((hash * 0x9E3779B1u) >> map.slotShift) {}
  std::uint32_t slot() const noexcept { return at; }
  void next() noexcept {
    at = (at + step) & mask;
    ++step;
  }

 private:
  std::uint32_t mask;
  std::uint32_t at;
  std::uint32_t step = 1;
};

/// The position of the live entry whose stored hash is `hash` and whose key cell `matches`
/// (asked only on a hash match), or kNotFound. `slotOut`, when given and the map has an index,
/// receives the slot of the entry found, or else the slot a new entry of this hash would take
/// (the first deleted mark met, else the empty slot that ended the probe). Any map.
template <class Matches>
inline std::uint32_t probeEntry(const MapLayout& map, std::uint32_t hash, Matches&& matches,
                                std::uint32_t* slotOut = nullptr) {
  const Slot* slots = slotsOf(map);
  if (slots == nullptr) {
    const std::uint32_t* hashes = hashesOf(map);
    for (std::uint32_t pos = 0; pos < map.end; ++pos) {
      if (hashes[pos] == hash && map.pairs[pos].key != nullptr && matches(map.pairs[pos].key)) {
        return pos;
      }
    }
    return kNotFound;
  }
  WEXAUTIL_ASSERT(map.slotFill < (0xFFFFFFFFu >> map.slotShift) + 1u,
                  "an index keeps an empty slot, so that every probe ends");
  std::uint32_t firstDeleted = kNotFound;
  for (ProbeSeq seq(map, hash);; seq.next()) {
    const Slot& slot = slots[seq.slot()];
    if (slot.word == kSlotEmpty) {
      if (slotOut != nullptr) *slotOut = firstDeleted != kNotFound ? firstDeleted : seq.slot();
      return kNotFound;
    }
    if (slot.word == kSlotDeleted) {
      if (firstDeleted == kNotFound) firstDeleted = seq.slot();
      continue;
    }
    if (slotHash(slot.word) != hash) continue;
    if (matches(slot.key)) {
      if (slotOut != nullptr) *slotOut = seq.slot();
      return slotPos(slot.word);
    }
  }
}

/// The value cell of the live entry of `hash` whose key cell `matches`, or null; any map.
/// `valueOffset` is pairedValueOffset of the key type. The probe of probeEntry without the
/// insert's bookkeeping, for the lookup of every read: the slot's hash is tested before the
/// deleted mark (a deleted or empty slot holds hash 0, and the empty one ends the probe first),
/// and a match gives its value cell at once, beside its key when the two are paired.
template <class Matches>
inline void* findValue(const MapLayout& map, std::uint32_t hash, std::uint32_t valueOffset,
                       Matches&& matches) {
  const std::uint32_t shift = map.slotShift;
  if (shift == 0) {
    const std::uint32_t* hashes = hashesOf(map);
    for (std::uint32_t pos = 0; pos < map.end; ++pos) {
      const MapPair& pair = map.pairs[pos];
      if (hashes[pos] == hash && pair.key != nullptr && matches(pair.key)) return pair.value;
    }
    return nullptr;
  }
  const std::uint32_t mask = 0xFFFFFFFFu >> shift;
  const Slot* slots = reinterpret_cast<const Slot*>(map.pairs) - mask - 1;
  std::uint32_t step = 1;
  for (std::uint32_t at = (hash * 0x9E3779B1u) >> shift;; at = (at + step++) & mask) {  // ProbeSeq
    const Slot& slot = slots[at];
    const std::uint64_t word = slot.word;
    if (word == kSlotEmpty) return nullptr;
    if (slotHash(word) != hash || word == kSlotDeleted) continue;
    void* key = slot.key;
    if (matches(key)) {
      if ((word & kSlotPaired) != 0) return static_cast<char*>(key) + valueOffset;
      return map.pairs[slotPos(word)].value;
    }
  }
}

/// The position of the live entry whose stored hash is `hash` and whose key cell `matches`, or
/// kNotFound, with in `slotOut` the slot that names it (null in a map without an index):
/// probeEntry for a caller that only wants an entry already there (the set of a present key),
/// without the bookkeeping of where a new entry would go. Any map.
template <class Matches>
inline std::uint32_t findEntry(const MapLayout& map, std::uint32_t hash, Matches&& matches,
                               Slot*& slotOut) {
  slotOut = nullptr;
  const std::uint32_t shift = map.slotShift;
  if (shift == 0) {
    const std::uint32_t* hashes = hashesOf(map);
    for (std::uint32_t pos = 0; pos < map.end; ++pos) {
      if (hashes[pos] == hash && map.pairs[pos].key != nullptr && matches(map.pairs[pos].key)) {
        return pos;
      }
    }
    return kNotFound;
  }
  const std::uint32_t mask = 0xFFFFFFFFu >> shift;
  Slot* slots = reinterpret_cast<Slot*>(map.pairs) - mask - 1;
  std::uint32_t step = 1;
  for (std::uint32_t at = (hash * 0x9E3779B1u) >> shift;; at = (at + step++) & mask) {  // ProbeSeq
    const std::uint64_t word = slots[at].word;
    if (word == kSlotEmpty) return kNotFound;
    if (slotHash(word) != hash || word == kSlotDeleted) continue;
    if (matches(slots[at].key)) {
      slotOut = &slots[at];
      return slotPos(word);
    }
  }
}

/// Makes the live entry at `pos` (not the last), named by `slot` of the index (null without
/// one), the last in insertion order; the dense arrays must have room for one more pair
/// (end < capacity). Its pair, hash and flags go to position `end`, its old place becomes a dead
/// pair, and its slot names the new position. Cells, the live count and the index's fill stay
/// as they are, so nothing is allocated and the value cell returned is the one it had. The one
/// body of every move to the end: the service's, and the typed map's inline one.
WEXAUTIL_ALWAYS_INLINE void* moveToEnd(MapLayout& map, std::uint32_t pos, Slot* slot) noexcept {
  WEXAUTIL_ASSERT(map.end < map.capacity, "the entry arrays have room for one more pair");
  WEXAUTIL_ASSERT(pos + 1 < map.end && map.pairs[pos].key != nullptr,
                  "the entry moved is a live one before the last");
  WEXAUTIL_ASSERT(
      (slot == nullptr) == (map.slotShift == 0) && (slot == nullptr || slotPos(slot->word) == pos),
      "the slot given is the one that names the entry (none without an index)");
  MapPair* pairs = map.pairs;
  std::uint32_t* hashes = hashesOf(map);
  std::uint8_t* flags = flagsOf(map);
  const MapPair pair = pairs[pos];
  const std::uint32_t to = map.end++;
  pairs[to] = pair;
  pairs[pos] = MapPair{nullptr, nullptr};
  hashes[to] = hashes[pos];
  flags[to] = flags[pos];
  if (slot != nullptr) {
    slot->word = (slot->word & ~std::uint64_t{kSlotPosMask}) | (to + kSlotBias);  // hash, paired
  }
  return pair.value;
}

/// The steps of the core that the typed map calls across the libraries, for the version
/// `version` of this header; got once by the caller (mapCore).
struct MapCore {
  std::uint32_t version;  ///< kHashMapLayoutVersion of the wexautil that made the table
  /// The value cell of the live entry at `position`, its pair made the last in insertion order
  /// as hashmap_place_last makes it (squeezing out dead pairs or growing the entry arrays
  /// first when they are full); null when no live entry is there. `slot` is the index slot
  /// that names it, or any value (the step then finds the slot itself).
  void* (*moveLast)(void* handle, std::uint32_t position, std::uint32_t slot);
  /// A new last entry for a key the caller knows to be absent, whose hash is `keyHash`: its
  /// key and value cells are made by newKey and newVal (default contents) and their addresses
  /// returned, key first. The caller gives the key cell its key (one hashing to `keyHash`)
  /// before any other call on the map. May renumber entries.
  void* const* (*placeNew)(void* handle, std::uint32_t keyHash);
  /// placeNew without the hooks: the cells are the two halves of one of the map's pool lines,
  /// raw memory (key first, the value pairedValueOffset bytes after it), which the caller
  /// constructs in place, without failing, as newKey and newVal would, with a key hashing to
  /// `keyHash`, before any other call on the map. Only for hooks that make and give back their
  /// cells with hashmap_cell_allocate and hashmap_cell_free. Null, nothing added, for a map
  /// that does not pool its cells: the caller then uses placeNew.
  void* const* (*placeNewLine)(void* handle, std::uint32_t keyHash);
  /// Makes room for `entries` more entries, so that that many inserts of absent keys move no
  /// tables; contents, order and cells stay. May renumber entries. Raises std::bad_alloc, the
  /// map unchanged, when the memory cannot be had.
  void (*reserve)(void* handle, std::uint32_t entries);
  /// hashmap_clear for a caller that has destroyed the contents of every live cell itself, in
  /// place (cells from hashmap_cell_allocate): the cells' memory goes back and the map is
  /// empty, with no hook call.
  void (*clearDestroyed)(void* handle);
};

}  // namespace wexautil::internal

extern "C" {
/// The layout version this wexautil was built with (kHashMapLayoutVersion).
WEXAUTIL_API std::uint32_t hashmap_layout_version();
/// The core's steps when `version` is the one this wexautil was built with, else null.
WEXAUTIL_API const wexautil::internal::MapCore* wexautil_map_core(std::uint32_t version);
}

namespace wexautil::internal {

/// Stops the process when the loaded wexautil has another layout than `expected`: every map
/// would be misread.
[[noreturn]] inline void layoutMismatch(std::uint32_t loaded, std::uint32_t expected) {
  std::fprintf(stderr,
               "hash-map core: the loaded wexautil has layout %u, this build reads layout %u; "
               "the two libraries come from different builds\n",
               static_cast<unsigned>(loaded), static_cast<unsigned>(expected));
  std::abort();
}

/// The core's steps of the loaded wexautil, which must be of this header's version; fetched
/// on the first call (at load, from kesbase_std's check), stopping the process on a mismatch.
inline const MapCore& mapCore() {
  static const MapCore* const core = [] {
    const MapCore* steps = wexautil_map_core(kHashMapLayoutVersion);
    if (steps == nullptr) layoutMismatch(hashmap_layout_version(), kHashMapLayoutVersion);
    return steps;
  }();
  return *core;
}

}  // namespace wexautil::internal

#endif  // WEXAUTIL_INTERNAL_HASHMAPCORE_H

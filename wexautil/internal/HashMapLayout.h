// SPDX-License-Identifier: MIT
// The storage of the hash-map service, published to the typed map of kesbase_std so that a
// lookup is probed inline, without a call across the two libraries. They are built and shipped
// together: kHashMapLayoutVersion names this layout, wexautil reports the one it was built with
// (hashmap_layout_version), and kesbase_std stops at load when the two differ. Change the
// version with any change to the structures below or to the probe.
//
// Not installed: only the service and the typed map's inline paths read it.
#ifndef WEXAUTIL_INTERNAL_HASHMAPLAYOUT_H
#define WEXAUTIL_INTERNAL_HASHMAPLAYOUT_H

#include <cstdint>
#include <limits>

#include "wexautil/CompilerInternal.h"
#include "wexautil/hashmap.h"

namespace wexautil::internal {

inline constexpr std::uint32_t kHashMapLayoutVersion = 4;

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

}  // namespace wexautil::internal

extern "C" {
/// The layout version this wexautil was built with (kHashMapLayoutVersion).
WEXAUTIL_API std::uint32_t hashmap_layout_version();
}

#endif  // WEXAUTIL_INTERNAL_HASHMAPLAYOUT_H

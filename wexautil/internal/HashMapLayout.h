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

#include "wexautil/hashmap.h"

namespace wexautil::internal {

inline constexpr std::uint32_t kHashMapLayoutVersion = 2;

/// One entry's cells, made by the record's hooks. A dead entry has both null.
struct MapPair {
  void* key;
  void* value;
};

/// An index slot: empty, deleted, or a live entry's 32-bit hash (high half) and its position
/// plus kSlotBias (low half, so never 0 or 1). The hash in the slot lets a probe reject a
/// candidate without reading the entry's hash, one cache line fewer per lookup.
using Slot = std::uint64_t;
inline constexpr Slot kSlotEmpty = 0;
inline constexpr Slot kSlotDeleted = 1;
inline constexpr std::uint32_t kSlotBias = 2;

/// The slot of the live entry at `pos` whose hash is `hash`.
inline constexpr Slot slotOf(std::uint32_t pos, std::uint32_t hash) noexcept {
  return (Slot{hash} << 32) | (pos + kSlotBias);
}
/// The position a live slot names.
inline constexpr std::uint32_t slotPos(Slot slot) noexcept {
  return static_cast<std::uint32_t>(slot) - kSlotBias;
}
/// The hash a live slot holds.
inline constexpr std::uint32_t slotHash(Slot slot) noexcept {
  return static_cast<std::uint32_t>(slot >> 32);
}
inline constexpr std::uint32_t kNotFound = std::numeric_limits<std::uint32_t>::max();

/// A map: entries in insertion order in two dense arrays (the cells, and their 32-bit hashes
/// for rebuilding the index) plus an open-addressed index of slots naming entries by position
/// and holding their hashes.
struct MapLayout {
  SHashMapInfo_tag* info;
  MapPair* pairs;           ///< [capacity], [0, end) in use
  std::uint32_t* hashes;    ///< [capacity], parallel to pairs
  Slot* slots;              ///< [slotCount], null until the first insert
  std::uint32_t capacity;   ///< of pairs and hashes
  std::uint32_t end;        ///< pairs in use, live or dead; the last one is live
  std::uint32_t live;       ///< live pairs; 0 whenever there are no tables
  std::uint32_t dead;       ///< dead pairs below end
  std::uint32_t slotCount;  ///< power of two (at least 4), or 0 without tables
  std::uint32_t slotShift;  ///< 32 - log2(slotCount)
  std::uint32_t slotFill;   ///< slots not empty (live plus deleted marks)
  std::uint32_t sizeHint;   ///< entries the first tables are made for
  // The map's cell pool (HashMap.cpp): blocks of equal cells for the cells its hooks make.
  void* freeCells;               ///< free cells, each linking the next through its first word
  void* cellBlocks;              ///< the blocks, linked; freed with the map's last cell
  std::uint32_t cellBytes;       ///< size of a pool cell: the larger of key and value, rounded
  std::uint32_t nextBlockCells;  ///< cells of the next block
};

/// The one probe sequence of every lookup and insert: the home slot by Fibonacci hashing (which
/// spreads weak hashes, such as small integers, over the table), then triangular steps 1, 2, 3,
/// … modulo the slot count. Termination: the offsets k(k+1)/2 visit every slot of a
/// power-of-two table once in its first slotCount steps, and an index is at most 3/4 full, so
/// every probe meets an empty slot before it could visit a slot twice.
class ProbeSeq {
 public:
  ProbeSeq(const MapLayout& map, std::uint32_t hash) noexcept
      : mask(map.slotCount - 1), at((hash * 0x9E3779B1u) >> map.slotShift) {}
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
/// (asked only on a hash match), or kNotFound. `slotOut`, when given, receives the slot of the
/// entry found, or else the slot a new entry of this hash would take (the first deleted mark
/// met, else the empty slot that ended the probe). The map must have tables.
template <class Matches>
inline std::uint32_t probeEntry(const MapLayout& map, std::uint32_t hash, Matches&& matches,
                                std::uint32_t* slotOut = nullptr) {
  std::uint32_t firstDeleted = kNotFound;
  for (ProbeSeq seq(map, hash);; seq.next()) {
    const Slot value = map.slots[seq.slot()];
    if (value == kSlotEmpty) {
      if (slotOut != nullptr) *slotOut = firstDeleted != kNotFound ? firstDeleted : seq.slot();
      return kNotFound;
    }
    if (value == kSlotDeleted) {
      if (firstDeleted == kNotFound) firstDeleted = seq.slot();
      continue;
    }
    if (slotHash(value) != hash) continue;
    const std::uint32_t pos = slotPos(value);
    if (matches(map.pairs[pos].key)) {
      if (slotOut != nullptr) *slotOut = seq.slot();
      return pos;
    }
  }
}

/// The value cell of the live entry of `hash` whose key cell `matches`, or null; any map.
/// The probe of probeEntry without the insert's bookkeeping, for the lookup of every read: the
/// slot's hash is tested before the deleted mark (a deleted or empty slot holds hash 0, and the
/// empty one ends the probe first), and a match gives its value cell at once.
template <class Matches>
inline void* findValue(const MapLayout& map, std::uint32_t hash, Matches&& matches) {
  if (map.live == 0) return nullptr;  // also every map without tables
  for (ProbeSeq seq(map, hash);; seq.next()) {
    const Slot value = map.slots[seq.slot()];
    if (value == kSlotEmpty) return nullptr;
    if (slotHash(value) != hash || value == kSlotDeleted) continue;
    const MapPair& pair = map.pairs[slotPos(value)];
    if (matches(pair.key)) return pair.value;
  }
}

}  // namespace wexautil::internal

extern "C" {
/// The layout version this wexautil was built with (kHashMapLayoutVersion).
WEXAUTIL_API std::uint32_t hashmap_layout_version();
}

#endif  // WEXAUTIL_INTERNAL_HASHMAPLAYOUT_H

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
//   MapLayout (header)      tables block (malloc'd, or right after the header: tablesInHeader)
//   +-------------+   +----------------------------+-----------+-----------+------+------+
//   | info        |   | group 0 | group 1 | ...    | u32 pos   | MapPair   | u32  | u8   |
//   | pairs  -----+-->| 64 bytes each (below)      | [8/group] | [capacity]| hash | flag |
//   | pool        |   |                            | by slot   | key*,     | [cap]| [cap]|
//   | capacity    |   |                            | name      | value*    |      |      |
//   | end, live   |   +----------------------------+-----------+-----------+------+------+
//   | slotFill    |   \___ the index: none up to kSmallMapEntries ___/ ^ insertion order: each
//   | groupShift  |                                                   | pair names two cells
//   | headerUnits |   cell pool (internal/CellPool.h: blocks of lines; a line = key cell | value
//   +-------------+   cell, the value pairedValueOffset(keySize) bytes after; cells never move)
//
//   group: | 7 tags, 1 unused | key cell 0 | key cell 1 | ... | key cell 6 |   (8 + 7 * 8)
//   tag: kTagEmpty (0x80), kTagDeleted (0xFE), or a live entry's hash & 0x7F; a key cell word
//   has kKeyPaired set when the value cell lies beside the key in its line. A slot is named
//   group * 8 + place, also in the position array.
//
// A lookup matches its tag against the 8 tag bytes of its home group at once (SSE2), then
// reads the key cell word of each match beside them and that cell's line: the group is one
// cache line (large indexes lie 64-byte aligned), the line the other. The positions are read
// only by the steps that change the map.
//
// Positions [0, end) of the dense arrays are in insertion order; a dead pair has null cells.
// Every precondition a step below trusts its caller with is checked by WEXAUTIL_ASSERT in the
// debug and sanitizer builds.
#ifndef WEXAUTIL_INTERNAL_HASHMAPCORE_H
#define WEXAUTIL_INTERNAL_HASHMAPCORE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "wexautil/WexaUtilExport.h"
#include "wexautil/hashmap.h"
#include "wexautil/internal/CellPool.h"
#include "wexautil/internal/Compiler.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define WEXAUTIL_SSE2 1
#else
#define WEXAUTIL_SSE2 0
#endif

namespace wexautil::internal {

inline constexpr std::uint32_t kHashMapLayoutVersion = 6;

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

/// The index: groups of kGroupSlots slots, each slot a one-byte tag (kTagEmpty, kTagDeleted,
/// or seven bits of a live entry's hash) and the entry's key cell (with kKeyPaired set when its
/// value cell lies pairedValueOffset bytes after it), a group's 8 tag bytes (the last one
/// unused) and its key cells in one cache line, so that a probe's tags and the key cell of its
/// match arrive together; each slot's entry position in an array after the groups, read only by
/// the steps that change the map. A slot is named by group * kSlotNames + its place.
inline constexpr std::uint32_t kGroupSlots = 7;
/// The tag bytes at the start of a group: its slots' tags, then one unused.
inline constexpr std::uint32_t kTagBytes = 8;
inline constexpr std::uint32_t kGroupBytes = kTagBytes + kGroupSlots * sizeof(void*);
inline constexpr std::uint32_t kGroupMatch = (1u << kGroupSlots) - 1;
/// Slot names per group (a slot is named group * kSlotNames + its place), a power of two.
inline constexpr std::uint32_t kSlotNames = 8;
inline constexpr std::uint32_t kNameShift = 3;
/// The bytes of the index per group: the group, and the positions of its slot names.
inline constexpr std::uint32_t kGroupIndexBytes = kGroupBytes + kSlotNames * sizeof(std::uint32_t);
static_assert(kGroupBytes == 64, "a group is one cache line");
static_assert(kSlotNames == 1u << kNameShift && kSlotNames > kGroupSlots, "slot names");
inline constexpr std::uint8_t kTagEmpty = 0x80;
inline constexpr std::uint8_t kTagDeleted = 0xFE;
inline constexpr std::uintptr_t kKeyPaired = 1;
inline constexpr std::uint32_t kNotFound = std::numeric_limits<std::uint32_t>::max();

/// The tag of a live entry of `hash`: its low seven bits (the home group takes the high ones).
inline constexpr std::uint8_t tagOf(std::uint32_t hash) noexcept {
  return static_cast<std::uint8_t>(hash & 0x7Fu);
}

/// Maps of at most this many entries keep no index: a lookup scans their hashes, which sit in
/// one or two cache lines, and a small map pays for no slots.
inline constexpr std::uint32_t kSmallMapEntries = 8;

/// A map: entries in insertion order in three dense arrays (the cells; their 32-bit hashes,
/// to scan a small map and rebuild the index from; their cell flags), plus, above
/// kSmallMapEntries, the index. One block holds them all, the index first, so the index is
/// found from `pairs` and the group count. Kept small: it is most of what an empty map costs.
struct MapLayout {
  SHashMapInfo_tag* info;
  MapPair* pairs;               ///< [capacity], [0, end) in use; hashes and flags follow
  CellPool pool;                ///< the map's cells (internal/CellPool.h)
  std::uint32_t capacity;       ///< of the dense arrays
  std::uint32_t end;            ///< pairs in use, live or dead; the last one is live
  std::uint32_t live;           ///< live pairs; 0 whenever there are no tables
  std::uint32_t slotFill;       ///< slots not empty (live plus deleted tags)
  std::uint8_t groupShift;      ///< 32 - log2(group count) with an index, 0 without one
  std::uint8_t tablesInHeader;  ///< the tables lie in the header's block (hashmap_init)
  std::uint8_t headerUnits;     ///< bytes before the pool block adopted in the header's block,
                                ///< in 16-byte units; 0: the header is a block of its own
};

static_assert(sizeof(MapLayout) <= 56, "a map's header is most of what an empty map costs");

/// The groups of a map's index (zero without one).
inline std::uint32_t groupCountOf(const MapLayout& map) noexcept {
  return map.groupShift == 0 ? 0u : 1u << (32u - map.groupShift);
}

/// A map's index, just before its pairs: its groups, then the positions of its slots.
struct IndexView {
  char* groups;
  std::uint32_t* positions;  ///< by slot name

  explicit IndexView(const MapLayout& map) noexcept {
    const std::size_t count = groupCountOf(map);
    groups = reinterpret_cast<char*>(map.pairs) - count * kGroupIndexBytes;
    positions = reinterpret_cast<std::uint32_t*>(groups + count * kGroupBytes);
  }
  /// The tag bytes of group `group`.
  std::uint8_t* tagsOf(std::uint32_t group) const noexcept {
    return reinterpret_cast<std::uint8_t*>(groups + std::size_t{group} * kGroupBytes);
  }
  std::uint8_t& tag(std::uint32_t slot) const noexcept {
    return tagsOf(slot >> kNameShift)[slot & (kSlotNames - 1)];
  }
  /// The key cell of a live slot, with kKeyPaired.
  std::uintptr_t& keyWord(std::uint32_t slot) const noexcept {
    return *reinterpret_cast<std::uintptr_t*>(
        groups + std::size_t{slot >> kNameShift} * kGroupBytes + kTagBytes +
        (slot & (kSlotNames - 1)) * sizeof(void*));
  }
  /// The key cell of the live slot `slot`.
  void* key(std::uint32_t slot) const noexcept {
    return reinterpret_cast<void*>(keyWord(slot) & ~kKeyPaired);
  }
  /// Makes `slot` name the entry at `position` of tag `tag` and key word `word`.
  void fill(std::uint32_t slot, std::uint8_t tag, std::uintptr_t word,
            std::uint32_t position) const noexcept {
    char* group = groups + std::size_t{slot >> kNameShift} * kGroupBytes;
    group[slot & (kSlotNames - 1)] = static_cast<char>(tag);
    std::memcpy(group + kTagBytes + (slot & (kSlotNames - 1)) * sizeof(void*), &word, sizeof(word));
    positions[slot] = position;
  }
};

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
/// Entry flags beside kCellPaired: which of the entry's cells sit in its pool line.
inline constexpr std::uint8_t kKeyInLine = 2;
inline constexpr std::uint8_t kValueInLine = 4;

/// The slots of the group at `tags` whose tag is `tag`, one bit each (bit i: slot i): one SSE2
/// compare of the group's 8 tag bytes.
WEXAUTIL_ALWAYS_INLINE std::uint32_t matchTag(const std::uint8_t* tags, std::uint8_t tag) noexcept {
#if WEXAUTIL_SSE2
  const __m128i group = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tags));
  return static_cast<std::uint32_t>(
             _mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_set1_epi8(static_cast<char>(tag))))) &
         kGroupMatch;
#else
  std::uint32_t bits = 0;
  for (std::uint32_t i = 0; i < kGroupSlots; ++i) bits |= std::uint32_t{tags[i] == tag} << i;
  return bits;
#endif
}
/// The empty slots of the group at `tags`.
WEXAUTIL_ALWAYS_INLINE std::uint32_t matchEmpty(const std::uint8_t* tags) noexcept {
  return matchTag(tags, kTagEmpty);
}
/// The slots of the group at `tags` that hold no live entry (empty or deleted: the high bit).
WEXAUTIL_ALWAYS_INLINE std::uint32_t matchFree(const std::uint8_t* tags) noexcept {
#if WEXAUTIL_SSE2
  return static_cast<std::uint32_t>(
             _mm_movemask_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tags)))) &
         kGroupMatch;
#else
  std::uint32_t bits = 0;
  for (std::uint32_t i = 0; i < kGroupSlots; ++i) bits |= std::uint32_t{tags[i] >> 7} << i;
  return bits;
#endif
}
/// The lowest slot of a nonzero bit set.
WEXAUTIL_ALWAYS_INLINE std::uint32_t lowestSlot(std::uint32_t bits) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<std::uint32_t>(__builtin_ctz(bits));
#else
  std::uint32_t i = 0;
  while ((bits & 1u) == 0) {
    bits >>= 1;
    ++i;
  }
  return i;
#endif
}

/// The one probe sequence of every lookup and insert, a group at a time: the home group by
/// Fibonacci hashing of the hash's high bits (which spreads weak hashes, such as small
/// integers, over the table), then triangular steps 1, 2, 3, … modulo the group count.
/// Termination: the offsets k(k+1)/2 visit every group of a power-of-two table once in its
/// first groupCount steps, and an index is at most 3/4 full, so some group holds an empty slot
/// and every probe meets it before it could visit a group twice.
class ProbeSeq {
 public:
  ProbeSeq(const MapLayout& map, std::uint32_t hash) noexcept
      : mask((1u << (32u - map.groupShift)) - 1u),
        at(static_cast<std::uint32_t>(std::uint64_t{hash * 0x9E3779B1u} >> map.groupShift)) {}
  /// The group the probe stands at.
  std::uint32_t group() const noexcept { return at; }
  void next() noexcept {
    at = (at + step) & mask;
    ++step;
  }

 private:
  std::uint32_t mask;
  std::uint32_t at;
  std::uint32_t step = 1;
};

/// The one scan of a map without an index: the position of the live entry whose stored hash is
/// `hash` and whose key cell `matches`, or kNotFound.
template <class Matches>
WEXAUTIL_ALWAYS_INLINE std::uint32_t scanSmall(const MapLayout& map, std::uint32_t hash,
                                               Matches&& matches) {
  const std::uint32_t* hashes = hashesOf(map);
  for (std::uint32_t pos = 0; pos < map.end; ++pos) {
    if (hashes[pos] == hash && map.pairs[pos].key != nullptr && matches(map.pairs[pos].key)) {
      return pos;
    }
  }
  return kNotFound;
}

/// scanSmall's value cell, or null.
template <class Matches>
WEXAUTIL_ALWAYS_INLINE void* scanSmallValue(const MapLayout& map, std::uint32_t hash,
                                            Matches&& matches) {
  const std::uint32_t pos = scanSmall(map, hash, matches);
  return pos == kNotFound ? nullptr : map.pairs[pos].value;
}

/// The key word (key cell with kKeyPaired) of the slot at `place` of the group whose tags are at
/// `tags`.
WEXAUTIL_ALWAYS_INLINE std::uintptr_t keyWordIn(const std::uint8_t* tags,
                                                std::uint32_t place) noexcept {
  std::uintptr_t word;
  std::memcpy(&word, tags + kTagBytes + place * sizeof(void*), sizeof(word));
  return word;
}

/// The slot of a match in the group at `tags`, for matches(key cell, slot), or kNotFound.
template <class Matches>
WEXAUTIL_ALWAYS_INLINE std::uint32_t matchInGroup(const std::uint8_t* tags, std::uint32_t group,
                                                  std::uint8_t tag, Matches& matches) {
  for (std::uint32_t bits = matchTag(tags, tag); bits != 0; bits &= bits - 1) {
    const std::uint32_t place = lowestSlot(bits);
    if (matches(reinterpret_cast<void*>(keyWordIn(tags, place) & ~kKeyPaired),
                group * kSlotNames + place)) {
      return group * kSlotNames + place;
    }
  }
  return kNotFound;
}

/// probeSlot past the home group, which held no match and no empty slot: one call away, so that
/// the common probe, which ends in its home group, keeps only that group's state.
template <class Matches>
WEXAUTIL_NOINLINE std::uint32_t probeSlotOnward(const MapLayout& map, const IndexView& index,
                                                std::uint32_t hash, Matches& matches) {
  const std::uint8_t tag = tagOf(hash);
  ProbeSeq seq(map, hash);
  for (;;) {
    seq.next();
    const std::uint8_t* tags = index.tagsOf(seq.group());
    const std::uint32_t slot = matchInGroup(tags, seq.group(), tag, matches);
    if (slot != kNotFound) return slot;
    if (matchEmpty(tags) != 0) return kNotFound;
  }
}

/// The one probe of an index: the slot of the live entry of `hash` for which
/// matches(key cell, slot) holds (asked only of slots whose tag is the hash's), or kNotFound.
/// The home group inline; the groups after it, which few probes reach, one call away.
template <class Matches>
WEXAUTIL_ALWAYS_INLINE std::uint32_t probeSlot(const MapLayout& map, const IndexView& index,
                                               std::uint32_t hash, Matches&& matches) {
  WEXAUTIL_ASSERT(map.slotFill < groupCountOf(map) * kGroupSlots, "an index keeps an empty slot");
  const std::uint32_t home = ProbeSeq(map, hash).group();
  const std::uint8_t* tags = index.tagsOf(home);
  const std::uint32_t slot = matchInGroup(tags, home, tagOf(hash), matches);
  if (slot != kNotFound || WEXAUTIL_LIKELY(matchEmpty(tags) != 0)) return slot;
  return probeSlotOnward(map, index, hash, matches);
}

/// The slots an index of `groups` groups may fill: 3/4 of them, so every probe meets an empty
/// one, and nearly every lookup ends in its home group (at 7/8 one in twelve went on at a large
/// map's fullest, and a getter's inline road stops there).
inline constexpr std::uint32_t maxFill(std::uint32_t groups) noexcept {
  return groups * kGroupSlots - groups * kGroupSlots / 4;
}

/// The slot a new entry of `hash` takes: the first one of its probe that holds no live entry.
inline std::uint32_t freeSlotFor(const MapLayout& map, const IndexView& index,
                                 std::uint32_t hash) noexcept {
  for (ProbeSeq seq(map, hash);; seq.next()) {
    const std::uint32_t bits = matchFree(index.tagsOf(seq.group()));
    if (bits != 0) return seq.group() * kSlotNames + lowestSlot(bits);
  }
}

/// The value cell of the live entry of `hash` whose key cell `matches` (asked only where seven
/// bits of the hash match, or in a map without an index the whole hash), or null; any map.
/// `valueOffset` is pairedValueOffset of the key type. The probe of every read: a match gives
/// its value cell at once, beside its key when the two are paired.
template <class Matches>
WEXAUTIL_ALWAYS_INLINE void* findValue(const MapLayout& map, std::uint32_t hash,
                                       std::uint32_t valueOffset, Matches&& matches) {
  if (map.groupShift == 0) return scanSmallValue(map, hash, matches);
  const IndexView index(map);
  const std::uint32_t slot =
      probeSlot(map, index, hash, [&matches](void* key, std::uint32_t) { return matches(key); });
  if (slot == kNotFound) return nullptr;
  const std::uintptr_t key = index.keyWord(slot);
  if ((key & kKeyPaired) != 0) return reinterpret_cast<char*>(key & ~kKeyPaired) + valueOffset;
  return map.pairs[index.positions[slot]].value;
}

/// findValue for a caller with a road of its own for everything but the common hit: the value
/// cell of the match in the home group (or, without an index, in the scan) when it is paired
/// with its key; null otherwise, the key then absent or further on (findValue tells which).
/// Nothing of it needs a call or a frame.
template <class Matches>
WEXAUTIL_ALWAYS_INLINE void* findValueAtHome(const MapLayout& map, std::uint32_t hash,
                                             std::uint32_t valueOffset, Matches&& matches) {
  if (map.groupShift == 0) return scanSmallValue(map, hash, matches);
  const std::size_t groups = std::size_t{1} << (32u - map.groupShift);
  const auto* tags = reinterpret_cast<const std::uint8_t*>(map.pairs) - groups * kGroupIndexBytes +
                     std::size_t{ProbeSeq(map, hash).group()} * kGroupBytes;
  for (std::uint32_t bits = matchTag(tags, tagOf(hash)); bits != 0; bits &= bits - 1) {
    const std::uintptr_t word = keyWordIn(tags, lowestSlot(bits));
    if ((word & kKeyPaired) != 0 && matches(reinterpret_cast<void*>(word & ~kKeyPaired))) {
      return reinterpret_cast<char*>(word & ~kKeyPaired) + valueOffset;
    }
  }
  return nullptr;
}

/// The position of the live entry whose stored hash is `hash` and whose key cell `matches`, or
/// kNotFound, with in `slotOut` the slot that names it (kNotFound in a map without an index).
/// For a caller that wants an entry already there (the set of a present key). Any map.
template <class Matches>
WEXAUTIL_ALWAYS_INLINE std::uint32_t findEntry(const MapLayout& map, std::uint32_t hash,
                                               Matches&& matches, std::uint32_t& slotOut) {
  slotOut = kNotFound;
  if (map.groupShift == 0) return scanSmall(map, hash, matches);
  const IndexView index(map);
  const std::uint32_t slot =
      probeSlot(map, index, hash, [&matches](void* key, std::uint32_t) { return matches(key); });
  if (slot == kNotFound) return kNotFound;
  slotOut = slot;
  return index.positions[slot];
}

/// Makes the live entry at `pos` (not the last), named by `slot` of the index (kNotFound
/// without one), the last in insertion order; the dense arrays must have room for one more pair
/// (end < capacity). Its pair, hash and flags go to position `end`, its old place becomes a dead
/// pair, and its slot names the new position. Cells, the live count and the index's fill stay
/// as they are, so nothing is allocated and the value cell returned is the one it had. The one
/// body of every move to the end: the service's, and the typed map's inline one.
WEXAUTIL_ALWAYS_INLINE void* moveToEnd(MapLayout& map, std::uint32_t pos,
                                       std::uint32_t slot) noexcept {
  WEXAUTIL_ASSERT(map.end < map.capacity, "the entry arrays have room for one more pair");
  WEXAUTIL_ASSERT(pos + 1 < map.end && map.pairs[pos].key != nullptr,
                  "the entry moved is a live one before the last");
  WEXAUTIL_ASSERT((slot == kNotFound) == (map.groupShift == 0) &&
                      (slot == kNotFound || IndexView(map).positions[slot] == pos),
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
  if (slot != kNotFound) IndexView(map).positions[slot] = to;
  return pair.value;
}

/// Makes the entry of `pair`, `hash` and `flags` the last one, in `slot` of the index (kNotFound
/// without one), which the room made for it already holds (an index slot of the hash's probe
/// that holds no live entry). Returns its position. The one body of every new entry: the
/// service's, and the typed map's inline one (placeNewInLine).
WEXAUTIL_ALWAYS_INLINE std::uint32_t recordEntry(MapLayout& map, std::uint32_t slot,
                                                 std::uint32_t hash, const MapPair& pair,
                                                 std::uint8_t flags) noexcept {
  WEXAUTIL_ASSERT(map.end < map.capacity, "room for the new entry was made first");
  const std::uint32_t pos = map.end++;
  map.pairs[pos] = pair;
  hashesOf(map)[pos] = hash;
  flagsOf(map)[pos] = flags;
  if (map.groupShift != 0) {
    const IndexView index(map);
    WEXAUTIL_ASSERT((index.tag(slot) & kTagEmpty) != 0, "the new entry's slot holds no entry");
    if (index.tag(slot) == kTagEmpty) ++map.slotFill;
    index.fill(
        slot, tagOf(hash),
        reinterpret_cast<std::uintptr_t>(pair.key) | ((flags & kCellPaired) != 0 ? kKeyPaired : 0),
        pos);
  }
  ++map.live;
  return pos;
}

/// A new last entry of `hash`, for a key absent from the map, whose cells are the two halves of
/// a free line of the map's pool (raw memory, key first, the value pairedValueOffset bytes
/// after it), when the map has room for it as it stands: a free pair in the entry arrays, a
/// slot within the index's fill (or, without an index, room in the small map) and a free pool
/// line. Returns its cells, key first, or null, nothing changed, when some room is missing: the
/// caller then takes the core's placeNewLine, which makes it. `lineBytes` and `keyHalf` are the
/// map's line shape (lineShapeFor its key and value sizes, pooled). The caller constructs the
/// cells, without failing, before any other call on the map. The common insert, with no call.
WEXAUTIL_ALWAYS_INLINE void* const* placeNewInLine(MapLayout& map, std::uint32_t hash,
                                                   std::uint32_t lineBytes,
                                                   std::uint32_t keyHalf) noexcept {
  WEXAUTIL_ASSERT(lineBytes != 0 &&
                      lineBytes == lineShapeFor(map.info->keySize, map.info->valueSize).bytes &&
                      keyHalf == pairedValueOffset(map.info->keySize),
                  "the line shape is the map's, of pooled cells");
  if (map.end >= map.capacity || map.pool.freeLines == nullptr) return nullptr;
  std::uint32_t slot = kNotFound;
  if (map.groupShift == 0) {
    if (map.live >= kSmallMapEntries) return nullptr;  // the map's index is made first
  } else {
    if (map.slotFill >= maxFill(groupCountOf(map))) return nullptr;  // the index grows first
    slot = freeSlotFor(map, IndexView(map), hash);
  }
  char* line = takeFreeLine(map.pool, lineBytes);
  const std::uint32_t pos = recordEntry(map, slot, hash, MapPair{line, line + keyHalf},
                                        kKeyInLine | kValueInLine | kCellPaired);
  return reinterpret_cast<void* const*>(&map.pairs[pos]);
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

// SPDX-License-Identifier: MIT
// What the containers layer offers the library's upper layers beyond TMap's public members: the
// ordered walk, place-last, the lookup by a precomputed hash with an inline key compare, and the
// key hash that lookup takes. They read the store's private core, which wexautil and this
// library share (wexautil/internal/HashMapCore.h): a lookup is hashed by the caller and probed
// here without a call across the libraries, and the core's other steps are called through the
// table wexautil gives this library at load. Not installed: a user of the library cannot reach
// any of it, and no exported instantiation holds it (templates, inline).
#ifndef KESBASE_STD_CONTAINERS_INTERNAL_TMAPACCESS_H
#define KESBASE_STD_CONTAINERS_INTERNAL_TMAPACCESS_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "kesbase_std/containers/TMap.h"
#include "wexautil/TStr.h"
#include "wexautil/hashmap.h"
#include "wexautil/internal/Compiler.h"
#include "wexautil/internal/HashInline.h"
#include "wexautil/internal/HashMapCore.h"
#include "wexautil/internal/TStrAccess.h"

namespace kesbase_containers {

/// The process's hash seeds, fetched from wexautil when this library is loaded, and the longest
/// key hashed inline: 16 once this library is loaded, 0 before, so that one compare
/// (byteCount - 1 < shortKeyBytes) both bounds a key and sends every key to the hash call until
/// the seeds are known. With them the values of the hash that depend on the seeds and a key's
/// size alone, made once: startHash for each size up to 16 and the seed of the last step.
struct InlineHash {
  wexautil::internal::HashSeeds seeds;
  std::size_t shortKeyBytes;
  std::uint64_t lastSeed;         ///< seeds.s0 ^ kLengthMix
  std::uint64_t startOfSize[17];  ///< startHash(seeds, n) for n = 0 … 16
};
extern InlineHash inlineHash;

/// The one short-key hash of the library's hot paths: a key of 1 … 16 bytes read once, as the
/// two words the inline hash reads, which then give the key's hash (what hashBytes gives), a
/// test for a byte (the path dot) and the compare with a stored key, so the key's bytes are not
/// read again. A TStr held inline gives its words by two loads and two masks.
class ShortKey {
 public:
  /// Whether a key of `byteCount` bytes can be one: 1 … 16 bytes once this library is loaded,
  /// none before (one compare tests both).
  WEXAUTIL_ALWAYS_INLINE static bool covers(std::size_t byteCount) noexcept {
    return byteCount - 1 < inlineHash.shortKeyBytes;
  }
  /// Whether `key` is held inline (1 … 14 bytes, or none): its words are then read whole.
  WEXAUTIL_ALWAYS_INLINE static bool heldInline(const TStr& key) noexcept {
    return !TStrAccess::isHeap(key);
  }
  /// The key at `bytes`, of a size that covers() allows.
  WEXAUTIL_ALWAYS_INLINE ShortKey(const char* bytes, std::size_t byteCount) noexcept
      : words(wexautil::internal::tailWords(bytes, byteCount)), size(byteCount) {}
  /// The key `key`, of `byteCount` bytes, a size that covers() allows.
  WEXAUTIL_ALWAYS_INLINE ShortKey(const TStr& key, std::size_t byteCount) noexcept
      : words(wordsOf(key, byteCount)), size(byteCount) {}
  /// The key of `byteCount` (1 … 16) bytes whose words are `keyWords` (zero-padded, as
  /// tailWords gives them: of a part of a key's words, say, wordsFrom).
  WEXAUTIL_ALWAYS_INLINE static ShortKey partOf(wexautil::internal::TailWords keyWords,
                                                std::size_t byteCount) noexcept {
    return ShortKey(keyWords, byteCount);
  }
  /// The key's two words.
  WEXAUTIL_ALWAYS_INLINE wexautil::internal::TailWords keyWords() const noexcept { return words; }
  /// Whether the key holds `byte` (not zero).
  WEXAUTIL_ALWAYS_INLINE bool holds(char byte) const noexcept {
    return wexautil::internal::wordsHold(words, static_cast<unsigned char>(byte));
  }
  /// Where the key holds `byte` (not zero): bit i for byte i.
  WEXAUTIL_ALWAYS_INLINE std::uint32_t bytesOf(char byte) const noexcept {
    return wexautil::internal::bytesOf(words, static_cast<unsigned char>(byte));
  }
  /// hashBytes of the key.
  WEXAUTIL_ALWAYS_INLINE std::uint32_t hash() const noexcept {
    return wexautil::internal::finishWordsWith(inlineHash.seeds, inlineHash.lastSeed,
                                               inlineHash.startOfSize[size], words);
  }
  /// Whether `stored` holds exactly the key's bytes.
  WEXAUTIL_ALWAYS_INLINE bool sameAs(const TStr& stored) const noexcept {
    if (WEXAUTIL_LIKELY(!TStrAccess::isHeap(stored))) {
      if (stored.byteLength() != size) return false;
      const wexautil::internal::TailWords own =
          wexautil::internal::paddedWords(TStrAccess::inlineBlock(stored), size);
      return ((own.a ^ words.a) | (own.b ^ words.b)) == 0;
    }
    return sameAsHeld(stored, words, size);
  }
  /// sameAs for a key held inline, for a road that has another one for the rest: false also
  /// for a stored key held on the heap, whatever its bytes.
  WEXAUTIL_ALWAYS_INLINE bool sameAsInline(const TStr& stored) const noexcept {
    if (TStrAccess::isHeap(stored) || stored.byteLength() != size) return false;
    const wexautil::internal::TailWords own =
        wexautil::internal::paddedWords(TStrAccess::inlineBlock(stored), size);
    return ((own.a ^ words.a) | (own.b ^ words.b)) == 0;
  }
  /// The words of `key`, of `byteCount` (1 … 16) bytes.
  WEXAUTIL_ALWAYS_INLINE static wexautil::internal::TailWords wordsOf(
      const TStr& key, std::size_t byteCount) noexcept {
    if (WEXAUTIL_LIKELY(!TStrAccess::isHeap(key))) {
      return wexautil::internal::paddedWords(TStrAccess::inlineBlock(key), byteCount);
    }
    return wexautil::internal::tailWords(key.toUtf8(), byteCount);
  }

 private:
  WEXAUTIL_ALWAYS_INLINE ShortKey(wexautil::internal::TailWords keyWords,
                                  std::size_t byteCount) noexcept
      : words(keyWords), size(byteCount) {}

  /// sameAs for a stored key held on the heap: one call away, so that the common compare keeps
  /// no state for it.
  WEXAUTIL_NOINLINE static bool sameAsHeld(const TStr& stored, wexautil::internal::TailWords words,
                                           std::size_t size) noexcept {
    if (stored.byteLength() != size) return false;
    const wexautil::internal::TailWords own = wexautil::internal::tailWords(stored.toUtf8(), size);
    return ((own.a ^ words.a) | (own.b ^ words.b)) == 0;
  }

  wexautil::internal::TailWords words;
  std::size_t size;
};

/// hashBytes of a key's bytes, the hash the map's hook gives the same key: inline for the keys
/// ShortKey covers, a call for the others.
inline std::uint32_t hashKey(const char* bytes, std::size_t byteCount) {
  if (WEXAUTIL_LIKELY(ShortKey::covers(byteCount))) return ShortKey(bytes, byteCount).hash();
  return hashBytes(bytes, byteCount);
}

inline const wexautil::internal::MapLayout& layoutOf(void* handle) {
  return *static_cast<const wexautil::internal::MapLayout*>(handle);
}

/// Calls visit(const K& key, V& value) for each pair of `map` in insertion order, without an
/// iterator and without a call per pair. `visit` may change values in place; it must not insert
/// or remove.
template <class K, class V, class Visit>
void forEachPair(const TMap<K, V>& map, Visit&& visit) {
  const auto& layout = layoutOf(map.handle());
  // Fields are read again at each step: a visit that releases what a value holds may run any
  // code, which must not change this map but may read it.
  for (std::uint32_t pos = 0; pos < layout.end; ++pos) {
    const wexautil::internal::MapPair pair = layout.pairs[pos];
    if (pair.key != nullptr) visit(*static_cast<const K*>(pair.key), *static_cast<V*>(pair.value));
  }
}

/// Empties `map` as clear() does, its keys and values destroyed here, in place, rather than by
/// a hook call per cell. For a map whose values run no code that reads the map when destroyed
/// (a dictionary's, whose values are cleared first).
template <class K, class V>
void clearInPlace(TMap<K, V>& map) noexcept {
  static_assert(kesbase_detail::kPooledCell<K> && kesbase_detail::kPooledCell<V>,
                "the service frees the cells outside its pool as hashmap_cell_allocate made them");
  const auto& layout = layoutOf(map.handle());
  for (std::uint32_t pos = 0; pos < layout.end; ++pos) {
    const wexautil::internal::MapPair pair = layout.pairs[pos];
    if (pair.key == nullptr) continue;
    static_cast<K*>(pair.key)->~K();
    static_cast<V*>(pair.value)->~V();
  }
  wexautil::internal::mapCore().clearDestroyed(map.handle());
}

/// The stored value of `map` whose key has the hash `keyHash` (the hash hook's, hashKey for
/// bytes) and passes same(const K& stored), asked only where the hash's tag matches (seven of
/// its bits); null when none. No key object needed.
template <class K, class V, class Same>
WEXAUTIL_ALWAYS_INLINE V* findHashed(const TMap<K, V>& map, std::uint32_t keyHash, Same&& same) {
  return static_cast<V*>(wexautil::internal::findValue(
      layoutOf(map.handle()), keyHash, wexautil::internal::pairedValueOffset(sizeof(K)),
      [&same](void* stored) { return same(*static_cast<const K*>(stored)); }));
}

/// findHashed for a caller with a road of its own for the rest (findHashed): the stored value
/// when the probe's first step finds it, else null. Inline to the end, with no call.
template <class K, class V, class Same>
WEXAUTIL_ALWAYS_INLINE V* findHashedAtHome(const TMap<K, V>& map, std::uint32_t keyHash,
                                           Same&& same) {
  return static_cast<V*>(wexautil::internal::findValueAtHome(
      layoutOf(map.handle()), keyHash, wexautil::internal::pairedValueOffset(sizeof(K)),
      [&same](void* stored) { return same(*static_cast<const K*>(stored)); }));
}

/// The stored value of `map` whose key has the hash `keyHash` and passes same(const K& stored),
/// its pair made the last in insertion order as placeLast makes it; null when none. The probe
/// and the move are inline: a key already last, or one moved while the entry array has room,
/// costs no call; otherwise one call moves it by position (squeezing out dead pairs or growing
/// the array first).
template <class K, class V, class Same>
WEXAUTIL_ALWAYS_INLINE V* placeLastFound(TMap<K, V>& map, std::uint32_t keyHash, Same&& same) {
  auto& layout = *static_cast<wexautil::internal::MapLayout*>(map.handle());
  std::uint32_t slot = wexautil::internal::kNotFound;
  const std::uint32_t pos = wexautil::internal::findEntry(
      layout, keyHash, [&same](void* stored) { return same(*static_cast<const K*>(stored)); },
      slot);
  if (pos == wexautil::internal::kNotFound) return nullptr;
  if (pos + 1 == layout.end) return static_cast<V*>(layout.pairs[pos].value);
  if (WEXAUTIL_LIKELY(layout.end < layout.capacity)) {
    return static_cast<V*>(wexautil::internal::moveToEnd(layout, pos, slot));
  }
  return static_cast<V*>(wexautil::internal::mapCore().moveLast(map.handle(), pos, slot));
}

/// placeNew through the hooks: cells made by newKey and newVal, the key moved in. One call away.
template <class K, class V>
WEXAUTIL_NOINLINE V& placeNewByHooks(TMap<K, V>& map, K&& key, std::uint32_t keyHash) {
  void* const* cells = wexautil::internal::mapCore().placeNew(map.handle(), keyHash);
  *static_cast<K*>(cells[0]) = static_cast<K&&>(key);
  return *static_cast<V*>(cells[1]);
}

/// placeNew in a pool line when the map must make room first (its tables grow or its pool takes
/// a block): the core's step, one call away, so that the common insert keeps no state for it.
template <class K, class V>
WEXAUTIL_NOINLINE V& placeNewGrowing(TMap<K, V>& map, K&& key, std::uint32_t keyHash) {
  if (void* const* line = wexautil::internal::mapCore().placeNewLine(map.handle(), keyHash)) {
    new (line[0]) K(static_cast<K&&>(key));
    return *new (line[1]) V();
  }
  return placeNewByHooks(map, static_cast<K&&>(key), keyHash);
}

/// A new last entry of `map` for `key`, which the caller knows to be absent and whose hash hook
/// gives `keyHash`: the key is moved into its cell and the value is a default V, returned for
/// the caller to fill. The insert that neither hashes, probes for, nor copies the key.
template <class K, class V>
WEXAUTIL_ALWAYS_INLINE V& placeNew(TMap<K, V>& map, K&& key, std::uint32_t keyHash) {
  static_assert(std::is_nothrow_move_assignable_v<K>, "the key must move in without failing");
  WEXAUTIL_ASSERT(::hash(key) == keyHash, "the key is placed under its own hash");
  WEXAUTIL_ASSERT(map.lookup(key) == nullptr, "the key placed new is absent");
  constexpr wexautil::internal::LineShape shape =
      wexautil::internal::lineShapeFor(sizeof(K), sizeof(V));
  if constexpr (std::is_nothrow_move_constructible_v<K> &&
                std::is_nothrow_default_constructible_v<V> && kesbase_detail::kPooledCell<K> &&
                kesbase_detail::kPooledCell<V> && shape.bytes != 0) {
    // The cells are made here, in a pool line, with no hook call: nothing can fail once the
    // entry is in the map. While the map has room as it stands, with no call either.
    auto& layout = *static_cast<wexautil::internal::MapLayout*>(map.handle());
    void* const* line =
        wexautil::internal::placeNewInLine(layout, keyHash, shape.bytes, shape.keyHalf);
    if (WEXAUTIL_LIKELY(line != nullptr)) {
      new (line[0]) K(static_cast<K&&>(key));
      return *new (line[1]) V();
    }
    return placeNewGrowing(map, static_cast<K&&>(key), keyHash);
  }
  return placeNewByHooks(map, static_cast<K&&>(key), keyHash);
}

/// Makes room in `map` for `entries` more entries (the core's reserve): that many inserts of
/// absent keys move no tables. The caller bounds `entries` by what it knows will come.
template <class K, class V>
void reserve(TMap<K, V>& map, std::uint32_t entries) {
  if (entries != 0) wexautil::internal::mapCore().reserve(map.handle(), entries);
}

/// The value of `key` in `map`, its pair made the last in insertion order: a present pair keeps
/// its cells and value, an absent key is stored with a default V. Allocates nothing for a
/// present key unless the entry array must grow.
template <class K, class V>
V& placeLast(TMap<K, V>& map, const K& key) {
  return *static_cast<V*>(hashmap_place_last(map.handle(), const_cast<K*>(&key)));
}

}  // namespace kesbase_containers

#endif  // KESBASE_STD_CONTAINERS_INTERNAL_TMAPACCESS_H

// The internal members of TMap: ordered walks, place-last and the lookup by a precomputed hash
// with an inline key compare. They read the hash-map service's published layout, which the
// service and this library share (wexautil/internal/HashMapLayout.h), so a lookup is hashed by
// the caller and probed here without a call across the libraries. Not installed.
#ifndef KESBASE_STD_CONTAINERS_INTERNAL_TMAPINLINE_H
#define KESBASE_STD_CONTAINERS_INTERNAL_TMAPINLINE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "kesbase_std/containers/TMap.h"
#include "wexautil/TStr.h"
#include "wexautil/hashmap.h"
#include "wexautil/internal/HashInline.h"
#include "wexautil/internal/HashMapLayout.h"

namespace kesbase_containers {

/// The process's hash seeds, fetched from wexautil when this library is loaded; null before.
extern const wexautil::internal::HashSeeds* loadedHashSeeds;

/// hashBytes of a key's bytes, the hash the map's hook gives the same key: inline for keys of
/// up to 16 bytes (most keys), a call for longer ones.
inline std::uint32_t hashKey(const char* bytes, std::size_t byteCount) {
  const wexautil::internal::HashSeeds* seeds = loadedHashSeeds;
  if (byteCount <= 16 && seeds != nullptr) {
    return wexautil::internal::hashShort(*seeds, bytes, byteCount);
  }
  return hashBytes(bytes, byteCount);
}

inline const wexautil::internal::MapLayout& layoutOf(void* handle) {
  return *static_cast<const wexautil::internal::MapLayout*>(handle);
}

/// Stops the process when the loaded wexautil publishes another layout than the one this
/// library reads: every map would be misread. Called at load with hashmap_layout_version().
inline void requireLayout(std::uint32_t loaded, std::uint32_t expected) {
  if (loaded == expected) return;
  std::fprintf(stderr,
               "kesbase_std: wexautil has hash-map layout %u, this kesbase_std reads layout %u; "
               "the two libraries come from different builds\n",
               static_cast<unsigned>(loaded), static_cast<unsigned>(expected));
  std::abort();
}

}  // namespace kesbase_containers

template <class K, class V>
template <class Visit>
void TMap<K, V>::forEachPair(Visit&& visit) const {
  const auto& map = kesbase_containers::layoutOf(mapHandle);
  // Fields are read again at each step: a visit that releases what a value holds may run any
  // code, which must not change this map but may read it.
  for (std::uint32_t pos = 0; pos < map.end; ++pos) {
    const wexautil::internal::MapPair pair = map.pairs[pos];
    if (pair.key != nullptr) visit(*static_cast<const K*>(pair.key), *static_cast<V*>(pair.value));
  }
}

template <class K, class V>
template <class Same>
V* TMap<K, V>::findHashed(std::uint32_t keyHash, Same&& same) const {
  return static_cast<V*>(wexautil::internal::findValue(
      kesbase_containers::layoutOf(mapHandle), keyHash,
      [&same](void* stored) { return same(*static_cast<const K*>(stored)); }));
}

template <class K, class V>
template <class Key>
V& TMap<K, V>::placeLast(const Key& key) {
  static_assert(std::is_same_v<Key, K>, "placeLast takes the map's key type");
  return *static_cast<V*>(hashmap_place_last(mapHandle, const_cast<K*>(&key)));
}

#endif  // KESBASE_STD_CONTAINERS_INTERNAL_TMAPINLINE_H

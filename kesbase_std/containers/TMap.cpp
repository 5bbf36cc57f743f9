// SPDX-License-Identifier: MIT
// The exported instantiation of the string table; at load, the check that the loaded wexautil
// publishes the hash-map layout this library reads inline, and the hash seeds it hashes with.
#include "kesbase_std/containers/TMap.h"

#include "kesbase_std/containers/TMapInternal.h"
#include "wexautil/internal/HashInline.h"
#include "wexautil/internal/HashMapLayout.h"

template class TMap<TStr, TStr>;

const wexautil::internal::HashSeeds* kesbase_containers::loadedHashSeeds = nullptr;
kesbase_containers::InlineHash kesbase_containers::inlineHash{{0, 0, 0}, 0};

namespace {

struct LayoutCheck {
  LayoutCheck() {
    kesbase_containers::requireLayout(hashmap_layout_version(),
                                      wexautil::internal::kHashMapLayoutVersion);
    kesbase_containers::loadedHashSeeds = hash_seeds();
    kesbase_containers::inlineHash.seeds = *hash_seeds();
    kesbase_containers::inlineHash.shortKeyBytes = 16;
  }
};
const LayoutCheck layoutCheck;

}  // namespace

// SPDX-License-Identifier: MIT
// The exported instantiation of the string table; at load, the store's private core of the
// loaded wexautil, which must be of the version this library reads inline (else the process
// stops there), and the hash seeds it hashes with.
#include "kesbase_std/containers/TMap.h"

#include "kesbase_std/containers/internal/TMapAccess.h"
#include "wexautil/internal/HashInline.h"
#include "wexautil/internal/HashMapCore.h"

template class TMap<TStr, TStr>;

kesbase_containers::InlineHash kesbase_containers::inlineHash{{0, 0, 0}, 0, 0, {}};

namespace {

struct LayoutCheck {
  LayoutCheck() {
    static_cast<void>(wexautil::internal::mapCore());
    const wexautil::internal::HashSeeds& seeds = *hash_seeds();
    kesbase_containers::InlineHash& known = kesbase_containers::inlineHash;
    known.seeds = seeds;
    known.lastSeed = seeds.s0 ^ wexautil::internal::kLengthMix;
    for (std::size_t n = 0; n <= 16; ++n) {
      known.startOfSize[n] = wexautil::internal::startHash(seeds, n);
    }
    known.shortKeyBytes = 16;
  }
};
const LayoutCheck layoutCheck;

}  // namespace

// SPDX-License-Identifier: MIT
// The string hash: 64-bit multiply-fold mixing of 16-byte blocks, folded to 32 bits. The steps
// for the last 16 bytes are in internal/HashInline.h, which kesbase_std shares to hash short
// keys inline.
//
// Three secret 64-bit words, drawn once per process, enter every step, so which keys collide
// changes from run to run and crafted keys cannot force long probe chains. The two halves of a
// block are blended with different secrets, so swapping or re-pairing halves does not give a
// collision that holds for every seed.
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

#include "wexautil/TStr.h"
#include "wexautil/internal/Compiler.h"
#include "wexautil/internal/HashInline.h"

namespace {

using wexautil::internal::finishHash;
using wexautil::internal::mix;
using wexautil::internal::read64;
using wexautil::internal::startHash;
using Seeds = wexautil::internal::HashSeeds;

std::uint64_t splitMix(std::uint64_t& state) noexcept {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Seeds makeSeeds() noexcept {
  // The clock and an address vary even where random_device is missing or throws.
  int local = 0;
  std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(&local);
  try {
    std::random_device device;
    for (int i = 0; i < 4; ++i) state = (state << 32 | state >> 32) ^ device();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the fallback state is good enough
  }
  Seeds s{};
  s.s0 = splitMix(state);
  s.s1 = splitMix(state) | 1;
  s.s2 = splitMix(state) | 1;
  return s;
}

// The seeds once drawn; null before the first hash. Read with one plain load on the hot path,
// so that path makes no call and saves no registers; the first hash draws them.
std::atomic<const Seeds*> drawnSeeds{nullptr};

const Seeds& seeds() noexcept {
  static const Seeds s = makeSeeds();  // initialised once, thread-safely
  return s;
}

// Texts longer than 16 bytes: out of line, so the short path below saves no registers.
WEXAUTIL_NOINLINE std::uint32_t hashLong(const Seeds& s, std::uint64_t h, const char* p,
                                         std::size_t left) noexcept {
  while (left > 16) {
    h = mix(read64(p) ^ s.s1, read64(p + 8) ^ s.s2 ^ h) ^ h;
    p += 16;
    left -= 16;
  }
  return finishHash(s, h, p, left);
}

WEXAUTIL_NOINLINE std::uint32_t hashFirst(const char* bytes, std::size_t byteCount) noexcept {
  drawnSeeds.store(&seeds(), std::memory_order_release);
  return hashBytes(bytes, byteCount);
}

}  // namespace

std::uint32_t hashBytes(const char* bytes, std::size_t byteCount) noexcept {
  const Seeds* s = drawnSeeds.load(std::memory_order_acquire);
  if (s == nullptr) return hashFirst(bytes, byteCount);
  const std::uint64_t h = startHash(*s, byteCount);
  if (byteCount > 16) return hashLong(*s, h, bytes, byteCount);
  return finishHash(*s, h, bytes, byteCount);  // most keys
}

extern "C" const wexautil::internal::HashSeeds* hash_seeds() noexcept {
  const Seeds* s = drawnSeeds.load(std::memory_order_acquire);
  if (s != nullptr) return s;
  drawnSeeds.store(&seeds(), std::memory_order_release);
  return &seeds();
}

std::uint32_t hash(const TStr& s) noexcept { return hashBytes(s.toUtf8(), s.byteLength()); }

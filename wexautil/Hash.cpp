// The string hash: 64-bit multiply-fold mixing of 16-byte blocks, folded to 32 bits.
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

namespace {

struct Seeds {
  std::uint64_t s0;
  std::uint64_t s1;
  std::uint64_t s2;
};

constexpr std::uint64_t kLengthMix = 0x9E3779B97F4A7C15ull;  // 2^64 / golden ratio
constexpr std::uint64_t kFinalMix = 0xD6E8FEB86659FD93ull;

/// The 128-bit product of `a` and `b`, its halves folded together.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
  __extension__ using U128 = unsigned __int128;
  const U128 r = static_cast<U128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
#else
  const std::uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32, bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
  const std::uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  const std::uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
  const std::uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  return lo ^ hi;
#endif
}

inline std::uint64_t read64(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint64_t read32(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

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

/// Mixes the last 0 … 16 bytes into `h` and folds the result to 32 bits.
inline std::uint32_t finish(const Seeds& s, std::uint64_t h, const char* p,
                            std::size_t left) noexcept {
  // The last 0 … 16 bytes, with overlapping reads rather than a byte loop.
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (left > 8) {
    a = read64(p);
    b = read64(p + left - 8);
  } else if (left >= 4) {
    a = read32(p);
    b = read32(p + left - 4);
  } else if (left > 0) {
    const auto* q = reinterpret_cast<const unsigned char*>(p);
    a = (std::uint64_t{q[0]} << 16) | (std::uint64_t{q[left >> 1]} << 8) | q[left - 1];
  }
  h = mix(a ^ s.s1, b ^ s.s2 ^ h) ^ h;
  h = mix(h ^ kFinalMix, h ^ s.s0 ^ kLengthMix);
  return static_cast<std::uint32_t>(h) ^ static_cast<std::uint32_t>(h >> 32);
}

#if defined(__GNUC__) || defined(__clang__)
#define WEXAUTIL_NOINLINE __attribute__((noinline))
#else
#define WEXAUTIL_NOINLINE __declspec(noinline)
#endif

// Texts longer than 16 bytes: out of line, so the short path below saves no registers.
WEXAUTIL_NOINLINE std::uint32_t hashLong(const Seeds& s, std::uint64_t h, const char* p,
                                         std::size_t left) noexcept {
  while (left > 16) {
    h = mix(read64(p) ^ s.s1, read64(p + 8) ^ s.s2 ^ h) ^ h;
    p += 16;
    left -= 16;
  }
  return finish(s, h, p, left);
}

WEXAUTIL_NOINLINE std::uint32_t hashFirst(const char* bytes, std::size_t byteCount) noexcept {
  drawnSeeds.store(&seeds(), std::memory_order_release);
  return hashBytes(bytes, byteCount);
}

}  // namespace

std::uint32_t hashBytes(const char* bytes, std::size_t byteCount) noexcept {
  const Seeds* s = drawnSeeds.load(std::memory_order_acquire);
  if (s == nullptr) return hashFirst(bytes, byteCount);
  const std::uint64_t h = s->s0 ^ (static_cast<std::uint64_t>(byteCount) * kLengthMix);
  if (byteCount > 16) return hashLong(*s, h, bytes, byteCount);
  return finish(*s, h, bytes, byteCount);  // most keys
}

std::uint32_t hash(const TStr& s) noexcept { return hashBytes(s.toUtf8(), s.byteLength()); }

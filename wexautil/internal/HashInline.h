// SPDX-License-Identifier: MIT
// The string hash of keys up to 16 bytes, inline: the same function as hashBytes gives them,
// shared with kesbase_std so that a dictionary lookup hashes its key without a call across the
// libraries. The seeds are the process's (hash_seeds); the step is two 64-bit multiply-folds.
// Not installed. Changing it changes hashBytes too, which is the point of sharing it.
#ifndef WEXAUTIL_INTERNAL_HASHINLINE_H
#define WEXAUTIL_INTERNAL_HASHINLINE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "wexautil/WexaUtilExport.h"
#include "wexautil/internal/Compiler.h"

namespace wexautil::internal {

/// Three secret words drawn once per process; s1 and s2 are odd.
struct HashSeeds {
  std::uint64_t s0;
  std::uint64_t s1;
  std::uint64_t s2;
};

inline constexpr std::uint64_t kLengthMix = 0x9E3779B97F4A7C15ull;  // 2^64 / golden ratio
inline constexpr std::uint64_t kFinalMix = 0xD6E8FEB86659FD93ull;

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

/// The last 0 … 16 bytes as two words, zero-padded: byte i of the bytes is byte i % 8 of word
/// i / 8, and every byte past them is zero. Read with overlapping loads rather than a byte loop;
/// a caller whose bytes lie in a 16-byte block it may read whole gets the same words by masking
/// that block (paddedWords).
struct TailWords {
  std::uint64_t a;
  std::uint64_t b;
};
WEXAUTIL_ALWAYS_INLINE TailWords tailWords(const char* p, std::size_t left) noexcept {
  if (left > 8) return {read64(p), read64(p + left - 8) >> (8 * (16 - left))};
  if (left >= 4) return {read32(p) | ((read32(p + left - 4) >> (8 * (8 - left))) << 32), 0};
  if (left > 0) {
    const auto* q = reinterpret_cast<const unsigned char*>(p);
    return {std::uint64_t{q[0]} | (std::uint64_t{q[left >> 1]} << (8 * (left >> 1))) |
                (std::uint64_t{q[left - 1]} << (8 * (left - 1))),
            0};
  }
  return {0, 0};
}

/// The masks that keep the first n (0 … 16) bytes of a 16-byte block, by n.
struct PaddingMasks {
  std::uint64_t a[17];
  std::uint64_t b[17];
};
inline constexpr PaddingMasks kPaddingMasks = [] {
  PaddingMasks m{};
  for (unsigned n = 0; n <= 16; ++n) {
    const unsigned inA = n < 8 ? n : 8;
    const unsigned inB = n > 8 ? n - 8 : 0;
    m.a[n] = inA == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * inA)) - 1;
    m.b[n] = inB == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * inB)) - 1;
  }
  return m;
}();

/// tailWords of the first `n` (0 … 16) bytes of `block`, which holds 16 readable bytes: two
/// loads and two masks, no branch on the size.
WEXAUTIL_ALWAYS_INLINE TailWords paddedWords(const char* block, std::size_t n) noexcept {
  return {read64(block) & kPaddingMasks.a[n], read64(block + 8) & kPaddingMasks.b[n]};
}

/// finishWords for a caller that keeps the seed of the last step, s0 ^ kLengthMix, made once.
inline std::uint32_t finishWordsWith(const HashSeeds& s, std::uint64_t lastSeed, std::uint64_t h,
                                     TailWords w) noexcept {
  h = mix(w.a ^ s.s1, w.b ^ s.s2 ^ h) ^ h;
  h = mix(h ^ kFinalMix, h ^ lastSeed);
  return static_cast<std::uint32_t>(h) ^ static_cast<std::uint32_t>(h >> 32);
}

/// Mixes the tail words into `h` and folds the result to 32 bits.
inline std::uint32_t finishWords(const HashSeeds& s, std::uint64_t h, TailWords w) noexcept {
  return finishWordsWith(s, s.s0 ^ kLengthMix, h, w);
}

/// Mixes the last 0 … 16 bytes into `h` and folds the result to 32 bits.
inline std::uint32_t finishHash(const HashSeeds& s, std::uint64_t h, const char* p,
                                std::size_t left) noexcept {
  return finishWords(s, h, tailWords(p, left));
}

/// The bytes of `w` that are `byte` (nonzero: the padding never matches), bit i for byte i: one
/// SSE2 compare of both words where there is SSE2.
WEXAUTIL_ALWAYS_INLINE std::uint32_t bytesOf(TailWords w, unsigned char byte) noexcept {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i words = _mm_set_epi64x(static_cast<long long>(w.b), static_cast<long long>(w.a));
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(words, _mm_set1_epi8(static_cast<char>(byte)))));
#else
  std::uint32_t bits = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const std::uint64_t word = i < 8 ? w.a : w.b;
    if (((word >> (8 * (i % 8))) & 0xFF) == byte) bits |= 1u << i;
  }
  return bits;
#endif
}

/// Whether any byte of `w` is `byte` (nonzero).
WEXAUTIL_ALWAYS_INLINE bool wordsHold(TailWords w, unsigned char byte) noexcept {
  return bytesOf(w, byte) != 0;
}

/// The words of the `n` bytes from byte `start` of the bytes that `w` holds (start + n <= 16).
WEXAUTIL_ALWAYS_INLINE TailWords wordsFrom(TailWords w, std::size_t start, std::size_t n) noexcept {
  std::uint64_t a = w.a;
  std::uint64_t b = w.b;
  if (start >= 8) {
    a = b >> (8 * (start - 8));
    b = 0;
  } else if (start != 0) {
    a = (a >> (8 * start)) | (b << (64 - 8 * start));
    b >>= 8 * start;
  }
  return {a & kPaddingMasks.a[n], b & kPaddingMasks.b[n]};
}

/// The start of every hash: the length enters first.
inline std::uint64_t startHash(const HashSeeds& s, std::size_t byteCount) noexcept {
  return s.s0 ^ (static_cast<std::uint64_t>(byteCount) * kLengthMix);
}

}  // namespace wexautil::internal

extern "C" {
/// The process's hash seeds, drawn on the first call (or the first hash). Thread-safe.
WEXAUTIL_API const wexautil::internal::HashSeeds* hash_seeds() noexcept;
}

#endif  // WEXAUTIL_INTERNAL_HASHINLINE_H

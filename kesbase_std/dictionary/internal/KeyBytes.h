// SPDX-License-Identifier: MIT
// Byte tests on keys, the first question of every keyed operation and the inner step of every
// lookup: whether a key holds a dot, and whether a stored key holds exactly some bytes. Keys are
// short, so both work on words rather than bytes.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_KEYBYTES_H
#define KESBASE_STD_DICTIONARY_INTERNAL_KEYBYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wexautil/TStr.h"

namespace kesbase_dictionary {

/// The byte that separates the segments of a key path ("window.width"); the one spelling of the
/// path rule's byte for the dictionary's sources.
inline constexpr char kPathDot = '.';

/// Whether the `n` bytes at `bytes` hold a dot: the question every key answers first (a key
/// without one is a single segment). Keys are short: up to 16 bytes take two overlapping word
/// loads and a zero-byte test of each word XOR dots, exact for "is there one".
inline bool hasDot(const char* bytes, std::size_t n) {
  const auto dotIn = [](std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(kPathDot));
    return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
  };
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, bytes, 8);
    std::memcpy(&b, bytes + n - 8, 8);
    return dotIn(a) || dotIn(b);
  }
  if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, bytes, 4);
    std::memcpy(&b, bytes + n - 4, 4);
    return dotIn(std::uint64_t{a} << 32 | b);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == kPathDot) return true;
  }
  return false;
}

/// Whether `stored` holds exactly the `n` bytes at `bytes`. Keys are short: two overlapping
/// word loads compare up to 16 bytes without a call or a loop.
inline bool sameKeyBytes(const TStr& stored, const char* bytes, std::size_t n) {
  if (stored.byteLength() != n) return false;
  const char* text = stored.toUtf8();
  const auto words = [&](auto word) {
    constexpr std::size_t kWord = sizeof word;
    decltype(word) a0, a1, b0, b1;
    std::memcpy(&a0, text, kWord);
    std::memcpy(&b0, bytes, kWord);
    std::memcpy(&a1, text + n - kWord, kWord);
    std::memcpy(&b1, bytes + n - kWord, kWord);
    return a0 == b0 && a1 == b1;
  };
  if (n > 16) return std::memcmp(text, bytes, n) == 0;
  if (n >= 8) return words(std::uint64_t{});
  if (n >= 4) return words(std::uint32_t{});
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != bytes[i]) return false;
  }
  return true;
}

}  // namespace kesbase_dictionary

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_KEYBYTES_H

// SPDX-License-Identifier: MIT
// UTF-8 helpers shared by the TStr sources. A "character" is either a well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing above U+10FFFF) or one single byte that
// begins none; so every byte string splits into characters in exactly one way, and splitting
// then joining gives the bytes back.
#ifndef WEXAUTIL_INTERNAL_UTF8_H
#define WEXAUTIL_INTERNAL_UTF8_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wexautil::internal {

inline bool isContinuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

/// Bytes of the character that starts at `p` (1 … 4); `end` bounds the text.
inline std::uint32_t charSize(const char* text, const char* end) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned c = p[0];
  if (c < 0xC2) return 1;  // ASCII, a stray continuation byte or an overlong lead.
  const std::ptrdiff_t avail = end - text;
  if (c < 0xE0) return (avail >= 2 && isContinuation(p[1])) ? 2 : 1;
  if (c < 0xF0) {
    if (avail < 3) return 1;
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;  // E0 80…9F would be overlong
    const unsigned hi = c == 0xED ? 0x9F : 0xBF;  // ED A0…BF would be a surrogate
    return (p[1] >= lo && p[1] <= hi && isContinuation(p[2])) ? 3 : 1;
  }
  if (c < 0xF5) {
    if (avail < 4) return 1;
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80;  // F0 80…8F would be overlong
    const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;  // F4 90… would pass U+10FFFF
    return (p[1] >= lo && p[1] <= hi && isContinuation(p[2]) && isContinuation(p[3])) ? 4 : 1;
  }
  return 1;
}

/// The code of a character of `size` bytes (as charSize gave it). A lone byte gives its own
/// value, which is its Latin-1 reading when it is not ASCII.
inline std::uint32_t charCode(const char* text, std::uint32_t size) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  switch (size) {
    case 2:
      return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3:
      return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    case 4:
      return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
             (p[3] & 0x3Fu);
    default:
      return p[0];
  }
}

/// Bytes needed for code point `cp` (at most U+10FFFF).
inline std::uint32_t encodedSize(std::uint32_t cp) noexcept {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

/// Writes `cp` at `out`; returns the number of bytes written.
inline std::uint32_t encode(std::uint32_t cp, char* out) noexcept {
  auto* o = reinterpret_cast<unsigned char*>(out);
  if (cp < 0x80) {
    o[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
  o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

/// True when one of the `byteCount` bytes at `p` is 0x80 or above; eight bytes a step.
inline bool hasHighBit(const char* p, std::size_t byteCount) noexcept {
  std::uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 8 <= byteCount; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    acc |= word;
  }
  for (; i < byteCount; ++i) acc |= static_cast<unsigned char>(p[i]);
  return (acc & 0x8080808080808080ull) != 0;
}

}  // namespace wexautil::internal

#endif  // WEXAUTIL_INTERNAL_UTF8_H

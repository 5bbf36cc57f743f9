// How many bytes one character takes at a place of a UTF-8 text, by the rule TStr counts
// characters with: a well-formed sequence (no overlong form, no surrogate, at most U+10FFFF) is
// one character; any other byte is a character of its own.
#ifndef KESBASE_STD_TEXT_INTERNAL_UTF8_H
#define KESBASE_STD_TEXT_INTERNAL_UTF8_H

#include <cstddef>

namespace kesbase_text {

inline std::size_t utf8CharBytes(const unsigned char* p, std::size_t remaining) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t i) { return i < remaining && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 1;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 1;
    if (c == 0xE0 && p[1] < 0xA0) return 1;  // overlong
    if (c == 0xED && p[1] >= 0xA0) return 1;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 1;
    if (c == 0xF0 && p[1] < 0x90) return 1;  // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 1;  // above U+10FFFF
    return 4;
  }
  return 1;
}

}  // namespace kesbase_text

#endif  // KESBASE_STD_TEXT_INTERNAL_UTF8_H

// SPDX-License-Identifier: MIT
// String helpers over TStr: upper case, UTF-8 and UTF-16 buffers, and splitting, joining and
// popping on a separator. A separator is found only where it starts and ends on the character
// boundaries TStr counts by, as TStr::indexOf finds it, so a cut never falls inside a character,
// also in text that is not well-formed UTF-8.
#include "kesbase_std/text/StringHelpers.h"

#include <cstdint>
#include <cstring>

#include "wexautil/internal/Utf8.h"

namespace {

// True when `bytes` is well-formed UTF-8 by the rule TStr counts characters with.
bool wellFormed(const char* bytes, std::size_t n) {
  auto* p = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < n;) {
    const std::size_t step = wexautil::internal::charSize(bytes + i, bytes + n);
    if (step == 1 && p[i] >= 0x80) return false;
    i += step;
  }
  return true;
}

// Byte offset of the first occurrence of `needle` at or after `from` (a character boundary)
// that starts and ends on character boundaries, as TStr::indexOf finds it; -1 when none.
// A byte match of a well-formed needle always does: it starts with a byte that begins a
// character, and its sequences read the same inside the text. Only a needle that is no UTF-8
// (a lone lead or continuation byte) can match bytes inside a character, so only then are the
// boundaries walked.
std::int64_t findBytes(const char* hay, std::size_t hayLen, std::size_t from, const char* needle,
                       std::size_t needleLen, bool needleWellFormed) {
  if (needleLen == 0) return static_cast<std::int64_t>(from);
  if (needleLen > hayLen - from) return -1;
  auto charEnd = [&](std::size_t at) {
    return at + wexautil::internal::charSize(hay + at, hay + hayLen);
  };
  std::size_t boundary = from;  // a character boundary, never past the candidate
  const char* p = hay + from;
  const char* const last = hay + hayLen - needleLen;
  while (p <= last) {
    const void* hit = std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1);
    if (hit == nullptr) return -1;
    p = static_cast<const char*>(hit);
    if (std::memcmp(p, needle, needleLen) == 0) {
      const auto found = static_cast<std::size_t>(p - hay);
      if (needleWellFormed) return static_cast<std::int64_t>(found);
      while (boundary < found) boundary = charEnd(boundary);
      if (boundary == found) {
        std::size_t q = found;
        while (q < found + needleLen) q = charEnd(q);
        if (q == found + needleLen) return static_cast<std::int64_t>(found);
      }
    }
    ++p;
  }
  return -1;
}

}  // namespace

char* stringToUtf8(const TStr& s) { return s.utf8_alloc(); }

unsigned short* stringToUtf16(const TStr& s) { return s.utf16_alloc(); }

TStr toUpper(const TStr& s) { return s.upper(); }

TStr stringPopFront(TStr& s, const TStr& separator) {
  TStr piece;
  if (s.isEmpty()) return piece;
  const char* bytes = s.toUtf8();
  const std::size_t n = s.byteLength();
  const char* sep = separator.toUtf8();
  const std::size_t sepLen = separator.byteLength();
  const std::int64_t at =
      findBytes(bytes, n, 0, sep, sepLen, separator.isAscii() || wellFormed(sep, sepLen));
  if (at < 0) {
    piece = s;
    s.clear();
    return piece;
  }
  const auto cut = static_cast<std::size_t>(at);
  // Exactly one character goes with the separator, whatever the separator's length.
  const std::size_t dropped = wexautil::internal::charSize(bytes + cut, bytes + n);
  if (cut > 0) piece = TStr(bytes, cut);
  s = TStr(bytes + cut + dropped, n - cut - dropped);
  return piece;
}

TList<TStr> stringSplit(const TStr& s, const TStr& separator) {
  TList<TStr> pieces;
  const char* bytes = s.toUtf8();
  const std::size_t n = s.byteLength();
  const char* sep = separator.toUtf8();
  const std::size_t sepLen = separator.byteLength();
  const bool sepWellFormed = separator.isAscii() || wellFormed(sep, sepLen);
  std::size_t pos = 0;
  const TStr nullPiece;
  auto add = [&pieces](const TStr& piece) { pieces.append(piece); };
  while (pos < n) {
    const std::int64_t at = findBytes(bytes, n, pos, sep, sepLen, sepWellFormed);
    if (at < 0) {
      // The whole text as the one piece is copied from `s` itself, not from a temporary.
      if (pos == 0) {
        add(s);
      } else {
        add(TStr(bytes + pos, n - pos));
      }
      break;
    }
    const auto cut = static_cast<std::size_t>(at);
    if (cut > pos) {
      add(TStr(bytes + pos, cut - pos));
    } else {
      add(nullPiece);
    }
    pos = cut + wexautil::internal::charSize(bytes + cut, bytes + n);
  }
  return pieces;
}

TStr stringJoin(const TList<TStr>& list, const TStr& separator) {
  TStr result;
  const int count = list.count();
  if (count == 0) return result;
  std::size_t total = static_cast<std::size_t>(count - 1) * separator.byteLength();
  for (int i = 0; i < count; ++i) total += list.at(i).byteLength();
  result.reserve(total);
  for (int i = 0; i < count; ++i) {
    if (i > 0) result += separator;
    result += list.at(i);
  }
  return result;
}

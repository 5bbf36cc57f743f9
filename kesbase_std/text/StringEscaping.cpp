#include "kesbase_std/text/StringEscaping.h"

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <new>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/text/internal/Escape.h"

namespace {

// 1 for the bytes written as themselves: A–Z, a–z, 0–9, '_' and '-'.
struct PlainTable {
  unsigned char plain[256] = {};
  constexpr PlainTable() {
    for (int c = 'a'; c <= 'z'; ++c) plain[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c) plain[c] = 1;
    for (int c = '0'; c <= '9'; ++c) plain[c] = 1;
    plain[static_cast<unsigned char>('_')] = 1;
    plain[static_cast<unsigned char>('-')] = 1;
  }
};
constexpr PlainTable kPlain;
constexpr char kHexDigits[] = "0123456789abcdef";

// Value of a hexadecimal digit, or -1: the only characters an escape may hold (no sign, no
// blank, unlike a general number reader).
constexpr int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void kesbase_text::appendEscaped(TStr& out, const char* bytes, std::size_t byteCount) {
  if (byteCount == 0) return;
  const std::size_t kept = out.byteLength();
  const bool ascii = out.isAscii();  // escaped text is ASCII, so only the kept part decides
  // Sized once for the worst case (every byte escaped) plus two bytes of slack: each step writes
  // three bytes and keeps one or three. extendBuffer refuses what a string cannot hold.
  const std::uint64_t worst = std::uint64_t{byteCount} * 3 + 2;
  if (worst > SIZE_MAX) throw std::bad_alloc();
  char* out0 = out.extendBuffer(static_cast<std::size_t>(worst));
  char* p = out0;
  auto* in = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < byteCount; ++i) {
    const unsigned char c = in[i];
    const bool plain = kPlain.plain[c] != 0;
    p[0] = plain ? static_cast<char>(c) : '!';
    p[1] = kHexDigits[c >> 4];
    p[2] = kHexDigits[c & 0xf];
    p += plain ? 1 : 3;
  }
  out.commitBuffer(kept + static_cast<std::size_t>(p - out0), ascii);
}

TStr marshalString(const TStr& s) {
  TStr result;
  kesbase_text::appendEscaped(result, s.toUtf8(), s.byteLength());
  return result;
}

TStr unmarshalString(const TStr& s) { return kesbase_text::unescapeBytes(s.toUtf8(), s.byteLength()); }

TStr kesbase_text::unescapeBytes(const char* bytes, std::size_t n) {
  auto* in = reinterpret_cast<const unsigned char*>(bytes);
  TStr result;
  // The decoded text is never longer than its escaped form.
  char* out = result.prepareBuffer(n);
  char* const start = out;
  unsigned char seen = 0;   // OR of the bytes kept, to tell an ASCII result
  bool ended = false;       // a decoded zero byte ends the result; the walk still checks escapes
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = in[i];
    if (c != '!') {
      ++i;
    } else {
      const std::size_t digitCount = n - i - 1 >= 2 ? 2 : n - i - 1;
      const int hi = digitCount >= 1 ? hexValue(in[i + 1]) : -1;
      const int lo = digitCount == 2 ? hexValue(in[i + 2]) : 0;
      if (hi < 0 || lo < 0) {
        TStr digits(reinterpret_cast<const char*>(in + i + 1), digitCount);
        KESBase::logError(
            TStr("Could not decode escape in string: %1 (%2)").arg(TStr(bytes, n), digits));
        break;
      }
      // Two digits never exceed 255, so no escape is out of range.
      c = static_cast<unsigned char>(digitCount == 2 ? (hi << 4) | lo : hi);
      i += 1 + digitCount;
    }
    if (ended) continue;
    if (c == 0) {
      ended = true;
      continue;
    }
    *out++ = static_cast<char>(c);
    seen |= c;
  }
  result.commitBuffer(static_cast<std::size_t>(out - start), seen < 0x80);
  return result;
}

// SPDX-License-Identifier: MIT
// TStr case mapping and UTF-16 conversion.
//
// upper() uses the simple (one character to one character) upper-case mapping of Unicode for
// ASCII, Latin-1, Latin Extended-A, Greek and Coptic, and Cyrillic, U+0000 … U+04FF. Letters
// whose upper case is several characters (ß, ŉ, ΐ, ΰ) stay as they are. Every mapped letter of
// that range is two bytes long and maps to one or two bytes, so the mapping runs in place over a
// copy and only ever shortens it.
#include "wexautil/TStr.h"

#include <cstring>
#include <new>

#include "wexautil/internal/Utf8.h"
#include "wexautil/memory.h"

namespace {

using wexautil::internal::charCode;
using wexautil::internal::charSize;

constexpr std::uint32_t kCaseTableSize = 0x500;

/// For each code point below kCaseTableSize, the difference from it to its upper case.
struct CaseTable {
  std::int16_t delta[kCaseTableSize];
};

constexpr CaseTable makeCaseTable() {
  CaseTable t{};
  auto map = [&t](std::uint32_t lower, std::uint32_t upper) {
    t.delta[lower] = static_cast<std::int16_t>(static_cast<std::int32_t>(upper) -
                                               static_cast<std::int32_t>(lower));
  };
  // Pairs (first, first + 1), (first + 2, first + 3) …: the first of each is the upper case.
  auto pairs = [&map](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t c = first; c + 1 <= last; c += 2) map(c + 1, c);
  };
  for (std::uint32_t c = 'a'; c <= 'z'; ++c) map(c, c - 0x20);
  // Latin-1
  map(0xB5, 0x39C);  // micro sign → Greek capital mu
  for (std::uint32_t c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) map(c, c - 0x20);  // but the division sign
  }
  map(0xFF, 0x178);
  // Latin Extended-A
  pairs(0x100, 0x12F);
  map(0x131, 'I');  // dotless i; U+0130 is already upper case
  pairs(0x132, 0x137);
  pairs(0x139, 0x148);
  pairs(0x14A, 0x177);
  pairs(0x179, 0x17E);
  map(0x17F, 'S');  // long s
  // Greek and Coptic
  pairs(0x370, 0x373);
  map(0x377, 0x376);
  for (std::uint32_t c = 0x37B; c <= 0x37D; ++c) map(c, c + 0x82);
  map(0x3AC, 0x386);
  map(0x3AD, 0x388);
  map(0x3AE, 0x389);
  map(0x3AF, 0x38A);
  for (std::uint32_t c = 0x3B1; c <= 0x3CB; ++c) map(c, c - 0x20);
  map(0x3C2, 0x3A3);  // final sigma
  map(0x3CC, 0x38C);
  map(0x3CD, 0x38E);
  map(0x3CE, 0x38F);
  map(0x3D0, 0x392);
  map(0x3D1, 0x398);
  map(0x3D5, 0x3A6);
  map(0x3D6, 0x3A0);
  map(0x3D7, 0x3CF);
  pairs(0x3D8, 0x3EF);
  map(0x3F0, 0x39A);
  map(0x3F1, 0x3A1);
  map(0x3F2, 0x3F9);
  map(0x3F3, 0x37F);
  map(0x3F5, 0x395);
  map(0x3F8, 0x3F7);
  map(0x3FB, 0x3FA);
  // Cyrillic
  for (std::uint32_t c = 0x430; c <= 0x44F; ++c) map(c, c - 0x20);
  for (std::uint32_t c = 0x450; c <= 0x45F; ++c) map(c, c - 0x50);
  pairs(0x460, 0x481);
  pairs(0x48A, 0x4BF);
  map(0x4CF, 0x4C0);
  pairs(0x4C1, 0x4CE);
  pairs(0x4D0, 0x4FF);
  return t;
}

constexpr CaseTable kUpper = makeCaseTable();

std::uint32_t upperCode(std::uint32_t cp) noexcept {
  return cp < kCaseTableSize
             ? static_cast<std::uint32_t>(static_cast<std::int32_t>(cp) + kUpper.delta[cp])
             : cp;
}

}  // namespace

TStr TStr::upper() const {
  TStr result(*this);
  char* p = result.buffer();
  const std::uint32_t size = result.byteLength();
  if (isAscii()) {
    for (std::uint32_t i = 0; i < size; ++i) {
      if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<char>(p[i] - 0x20);
    }
    return result;
  }
  const char* end = p + size;
  const char* in = p;
  char* out = p;
  bool nonAscii = false;
  while (in < end) {
    const std::uint32_t n = charSize(in, end);
    std::uint32_t written = n;
    if (n == 1) {
      const char c = *in;
      *out = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
      nonAscii |= (static_cast<unsigned char>(c) & 0x80) != 0;
    } else if (n == 2) {
      written = wexautil::internal::encode(upperCode(charCode(in, n)), out);
      nonAscii |= written > 1;
    } else {
      for (std::uint32_t i = 0; i < n; ++i) out[i] = in[i];
      nonAscii = true;
    }
    in += n;
    out += written;
  }
  result.truncate(static_cast<std::uint32_t>(out - p), nonAscii);
  return result;
}

char* TStr::utf8_alloc() const {
  const std::uint32_t size = byteLength();
  auto* block = static_cast<char*>(memory_allocate(size + 1));
  std::memcpy(block, toUtf8(), size);  // the block is zero-filled: the NUL is there
  return block;
}

std::uint32_t TStr::utf16Length() const noexcept {
  const std::uint32_t size = byteLength();
  if (isAscii()) return size;
  const char* p = toUtf8();
  const char* end = p + size;
  std::uint32_t units = 0;
  while (p < end) {
    const std::uint32_t n = charSize(p, end);
    units += n == 4 ? 2 : 1;
    p += n;
  }
  return units;
}

unsigned short* TStr::utf16_alloc() const {
  const std::uint64_t units = utf16Length();
  const std::uint64_t bytes = (units + 1) * sizeof(unsigned short);
  if (bytes > UINT32_MAX) throw std::bad_alloc();
  auto* block = static_cast<unsigned short*>(memory_allocate(static_cast<std::uint32_t>(bytes)));
  const char* p = toUtf8();
  const char* end = p + byteLength();
  unsigned short* out = block;
  while (p < end) {
    const std::uint32_t n = charSize(p, end);
    const std::uint32_t cp = charCode(p, n);  // a lone invalid byte reads as Latin-1
    if (cp >= 0x10000) {
      *out++ = static_cast<unsigned short>(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = static_cast<unsigned short>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<unsigned short>(cp);
    }
    p += n;
  }
  return block;  // zero-filled: the terminator is there
}

TStr TStr::fromUtf16(const unsigned short* units, std::size_t count) {
  if (units == nullptr) return TStr();
  constexpr std::uint32_t kReplacement = 0xFFFD;
  // Pass 1 sizes the text exactly; pass 2 writes it.
  auto codeAt = [units, count](std::size_t& i) -> std::uint32_t {
    const std::uint32_t u0 = units[i++];
    if (u0 < 0xD800 || u0 > 0xDFFF) return u0;
    if (u0 <= 0xDBFF && i < count && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
      const std::uint32_t u1 = units[i++];
      return 0x10000 + ((u0 - 0xD800) << 10) + (u1 - 0xDC00);
    }
    return kReplacement;
  };
  std::uint64_t byteCount = 0;
  bool nonAscii = false;
  for (std::size_t i = 0; i < count;) {
    const std::uint32_t cp = codeAt(i);
    byteCount += wexautil::internal::encodedSize(cp);
    nonAscii |= cp >= 0x80;
  }
  if (byteCount > UINT32_MAX - 1) throw std::bad_alloc();
  TStr result;
  char* out = result.initForOverwrite(byteCount);
  for (std::size_t i = 0; i < count;) out += wexautil::internal::encode(codeAt(i), out);
  result.truncate(static_cast<std::uint32_t>(byteCount), nonAscii);
  return result;
}

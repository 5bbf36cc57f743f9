// SPDX-License-Identifier: MIT
// TStr numbers and placeholders: number(), toLong(), toDouble() and the arg() family.
//
// Numbers go through std::to_chars / std::from_chars, which never look at the process locale,
// so a program that switched LC_NUMERIC still writes and reads "3.14".
//
// A placeholder is '%' followed by a digit 1 … 9 and, when one follows, a second digit: "%1",
// "%12" (twelve), "%123" (twelve, then the text "3"). "%0" and "%05" are plain text, and so is
// a '%' before anything else.
#include "wexautil/TStr.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "wexautil/internal/NumberText.h"

namespace {

constexpr int kMaxPlaceholder = 99;

/// The placeholder number at `p` (1 … 99, its text `*size` bytes long), or 0 when none starts.
int placeholderAt(const char* p, const char* end, std::uint32_t* size) noexcept {
  if (p[0] != '%' || end - p < 2 || p[1] < '1' || p[1] > '9') return 0;
  int number = p[1] - '0';
  *size = 2;
  if (end - p >= 3 && p[2] >= '0' && p[2] <= '9') {
    number = number * 10 + (p[2] - '0');
    *size = 3;
  }
  return number;
}

/// `a` padded with `fill` to at least |width| characters: before it for a positive width,
/// after it for a negative one.
TStr padded(const TStr& a, int width, char fill) {
  if (width == 0) return a;
  const std::int64_t wanted = width < 0 ? -std::int64_t{width} : std::int64_t{width};
  const std::int64_t have = a.length();
  if (have >= wanted) return a;
  const auto count = static_cast<std::size_t>(wanted - have);
  TStr result;
  result.reserve(a.byteLength() + count);
  if (width < 0) result += a;
  for (std::size_t i = 0; i < count; ++i) result += fill;
  if (width > 0) result += a;
  return result;
}

bool isUpperFormat(char format) { return format == 'G' || format == 'E' || format == 'F'; }

}  // namespace

TStr TStr::number(std::int32_t n, int base) {
  if (base < 2 || base > 36) base = 10;
  char text[40];
  const auto res = std::to_chars(text, text + sizeof text, n, base);
  return TStr(text, static_cast<std::size_t>(res.ptr - text));
}

TStr TStr::number(double n, char format, int precision) {
  std::chars_format style = std::chars_format::general;
  if (format == 'e' || format == 'E') style = std::chars_format::scientific;
  if (format == 'f' || format == 'F') style = std::chars_format::fixed;
  if (precision < 0) precision = 6;  // as printf treats a negative precision
  char local[128];
  std::unique_ptr<char[]> big;
  char* text = local;
  auto res = std::to_chars(local, local + sizeof local, n, style, precision);
  if (res.ec != std::errc{}) {
    // A fixed text has at most 309 integer digits, a sign and a point before the fraction.
    const std::size_t room = static_cast<std::size_t>(precision) + 400;
    big.reset(new char[room]);
    text = big.get();
    res = std::to_chars(text, text + room, n, style, precision);
  }
  const auto size = static_cast<std::size_t>(res.ptr - text);
  if (isUpperFormat(format)) {
    for (std::size_t i = 0; i < size; ++i) {
      if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
  }
  return TStr(text, size);
}

std::int32_t TStr::toLong(bool* ok, int base) const noexcept {
  return wexautil::internal::textToLong(toUtf8(), toUtf8() + byteLength(), base, ok);
}

double TStr::toDouble(bool* ok) const noexcept {
  return wexautil::internal::textToDouble(toUtf8(), toUtf8() + byteLength(), ok);
}

TStr TStr::arg(const TStr& a, int width, char fill) const {
  const TStr filled = padded(a, width, fill);
  return substitute(&filled, 1);
}

TStr TStr::arg(std::int32_t value, int width, int base, char fill) const {
  TStr text = number(value, base);
  if (value < 0 && fill == '0' && width > 0) {
    // "-005", not "00-5": the sign stays in front of the zeros.
    text = TStr("-") + padded(text.mid(1), width - 1, '0');
  } else {
    text = padded(text, width, fill);
  }
  return substitute(&text, 1);
}

TStr TStr::arg(const TStr& a1, const TStr& a2) const {
  const TStr args[] = {a1, a2};
  return substitute(args, 2);
}

TStr TStr::arg(const TStr& a1, const TStr& a2, const TStr& a3) const {
  const TStr args[] = {a1, a2, a3};
  return substitute(args, 3);
}

TStr TStr::substitute(const TStr* args, int argCount) const {
  const char* text = toUtf8();
  const char* end = text + byteLength();
  // Pass 1: how often each placeholder occurs.
  std::uint32_t occurrences[kMaxPlaceholder + 1] = {};
  for (const char* p = static_cast<const char*>(std::memchr(text, '%', byteLength())); p != nullptr;
       p = static_cast<const char*>(std::memchr(p + 1, '%', end - p - 1))) {
    std::uint32_t size = 0;
    const int number = placeholderAt(p, end, &size);
    if (number != 0) ++occurrences[number];
  }
  // The lowest `argCount` distinct numbers present take the arguments in order.
  int argOf[kMaxPlaceholder + 1];
  std::fill(std::begin(argOf), std::end(argOf), -1);
  int used = 0;
  std::uint64_t total = byteLength();
  unsigned char flags = static_cast<unsigned char>(tag() & kNonAsciiFlag);
  for (int n = 1; n <= kMaxPlaceholder && used < argCount; ++n) {
    if (occurrences[n] == 0) continue;
    argOf[n] = used;
    const TStr& a = args[used];
    total += std::uint64_t{occurrences[n]} * a.byteLength();
    total -= std::uint64_t{occurrences[n]} * (n < 10 ? 2 : 3);
    flags = static_cast<unsigned char>(flags | (a.tag() & kNonAsciiFlag));
    ++used;
  }
  if (used == 0) return *this;
  // Pass 2: copy, putting the arguments in. Inserted text is never scanned again.
  TStr result;
  char* out = result.initForOverwrite(total);
  const char* p = text;
  while (p < end) {
    const char* mark = static_cast<const char*>(std::memchr(p, '%', end - p));
    const char* stop = mark == nullptr ? end : mark;
    std::memcpy(out, p, stop - p);
    out += stop - p;
    p = stop;
    if (mark == nullptr) break;
    std::uint32_t size = 0;
    const int number = placeholderAt(p, end, &size);
    if (number != 0 && argOf[number] >= 0) {
      const TStr& a = args[argOf[number]];
      std::memcpy(out, a.toUtf8(), a.byteLength());
      out += a.byteLength();
      p += size;
    } else {
      *out++ = *p++;
    }
  }
  result.truncate(static_cast<std::uint32_t>(total), (flags & kNonAsciiFlag) != 0);
  return result;
}

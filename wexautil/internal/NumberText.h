// SPDX-License-Identifier: MIT
// The number readers of TStr::toLong and TStr::toDouble on a byte range, so that a reader of a
// longer text (the dictionary line) takes a number from its own bytes by the same rules, with
// no string made for it. Not installed.
#ifndef WEXAUTIL_INTERNAL_NUMBERTEXT_H
#define WEXAUTIL_INTERNAL_NUMBERTEXT_H

#include <charconv>
#include <cstdint>
#include <system_error>

namespace wexautil::internal {

/// The whole of [p, end) as a 32-bit integer in `base` (2 … 36): one optional sign, then
/// digits only; anything else, or a value outside 32 bits, gives 0 and *ok false.
inline std::int32_t textToLong(const char* p, const char* end, int base, bool* ok) noexcept {
  if (ok != nullptr) *ok = false;
  if (base < 2 || base > 36) return 0;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end) return 0;
  // Unsigned parsing refuses a second sign; 64 bits leave room to see a 32-bit overflow.
  std::uint64_t magnitude = 0;
  const auto res = std::from_chars(p, end, magnitude, base);
  if (res.ec != std::errc{} || res.ptr != end) return 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return 0;
  if (ok != nullptr) *ok = true;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                            : static_cast<std::int64_t>(magnitude));
}

/// The whole of [p, end) as a double (decimal or exponent form, "inf", "nan", one optional
/// sign); anything else gives 0 and *ok false. Never looks at the locale.
inline double textToDouble(const char* p, const char* end, bool* ok) noexcept {
  if (ok != nullptr) *ok = false;
  if (p < end && *p == '+') {
    ++p;
    if (p < end && *p == '-') return 0;  // one sign only
  }
  if (p == end) return 0;
  double value = 0;
  const auto res = std::from_chars(p, end, value, std::chars_format::general);
  if (res.ec != std::errc{} || res.ptr != end) return 0;
  if (ok != nullptr) *ok = true;
  return value;
}

}  // namespace wexautil::internal

#endif  // WEXAUTIL_INTERNAL_NUMBERTEXT_H

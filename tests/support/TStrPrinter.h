// SPDX-License-Identifier: MIT
// Lets GoogleTest print a TStr as its text (with "(null)" for a null string) in failure
// messages. Found by argument-dependent lookup, so it sits in TStr's (the global) namespace.
#ifndef TESTS_SUPPORT_TSTRPRINTER_H
#define TESTS_SUPPORT_TSTRPRINTER_H

#include <cstdint>
#include <ostream>

#include "wexautil/TStr.h"

inline void PrintTo(const TStr& s, std::ostream* os) {
  if (s.isNull()) {
    *os << "(null)";
    return;
  }
  *os << '"';
  for (std::uint32_t i = 0; i < s.byteLength(); ++i) {
    const auto c = static_cast<unsigned char>(s.toUtf8()[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      *os << static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      *os << "\\x" << kHex[c >> 4] << kHex[c & 0xF];
    }
  }
  *os << '"';
}

#endif  // TESTS_SUPPORT_TSTRPRINTER_H

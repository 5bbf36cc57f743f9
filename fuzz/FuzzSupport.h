// SPDX-License-Identifier: MIT
// What the fuzz targets share: the property check that stops the run, a counter of the reports
// the readers make through KESBase::logError, and the small helpers the properties are stated
// with. Each target is a libFuzzer entry point (LLVMFuzzerTestOneInput); the same sources link
// with ReplayMain.cpp into plain programs that run a corpus without libFuzzer.
#ifndef KESBASE_FUZZ_FUZZSUPPORT_H
#define KESBASE_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/containers/TList.h"
#include "wexautil/TStr.h"

/// A property that failed ends the run as a crash, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond, what)                                                          \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

namespace kesfuzz {

inline TStr bytesToStr(const std::uint8_t* data, std::size_t size) {
  return TStr(reinterpret_cast<const char*>(data), size);
}

/// `s` up to its first zero byte: what survives an escape round trip.
inline TStr beforeNul(const TStr& s) {
  const void* nul = std::memchr(s.toUtf8(), 0, s.byteLength());
  if (nul == nullptr) return s;
  return TStr(s.toUtf8(), static_cast<std::size_t>(static_cast<const char*>(nul) - s.toUtf8()));
}

/// Prints the lines of a failed settling check, so the finding can be read from the log.
inline void printLines(const TStr& first, const TStr& second, const TStr& third) {
  std::fprintf(stderr, "first:  %s\nsecond: %s\nthird:  %s\n", first.toUtf8(), second.toUtf8(),
               third.toUtf8());
}

inline bool sameBytes(const TStr& a, const TStr& b) {
  return a.byteLength() == b.byteLength() &&
         std::memcmp(a.toUtf8(), b.toUtf8(), a.byteLength()) == 0;
}

/// True when every character of `s` is one an escaped text may hold and every "!" is followed
/// by two lower-case hexadecimal digits.
inline bool isEscapedText(const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (plain) continue;
    if (c != '!' || i + 2 >= n) return false;
    for (std::size_t k = 1; k <= 2; ++k) {
      const char h = s[i + k];
      if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f'))) return false;
    }
    i += 2;
  }
  return true;
}
inline bool isEscapedText(const TStr& s) { return isEscapedText(s.toUtf8(), s.byteLength()); }

/// Element by element, bytes compared after cutting `expected`'s elements at their first zero.
inline bool listsMatch(const TList<TStr>& expected, const TList<TStr>& actual) {
  if (expected.count() != actual.count()) return false;
  for (int i = 0; i < expected.count(); ++i) {
    if (!sameBytes(beforeNul(expected.at(i)), actual.at(i))) return false;
  }
  return true;
}

}  // namespace kesfuzz

#endif  // KESBASE_FUZZ_FUZZSUPPORT_H

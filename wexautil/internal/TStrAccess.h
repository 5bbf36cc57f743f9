// SPDX-License-Identifier: MIT
// Access to the storage of TStr: whether a string is held inline or on the heap, the 16-byte
// block of an inline one, and the capacity of a heap block. For wexautil's own tests and the
// inline key reads of kesbase_std's containers layer. Not installed.
#ifndef WEXAUTIL_INTERNAL_TSTRACCESS_H
#define WEXAUTIL_INTERNAL_TSTRACCESS_H

#include <cstdint>

#include "wexautil/TStr.h"

struct TStrAccess {
  static bool isHeap(const TStr& s) noexcept { return s.isHeap(); }
  /// The 16 bytes an inline string lies in: its bytes first, its tag last; the bytes between
  /// are unspecified. Readable whole.
  static const char* inlineBlock(const TStr& s) noexcept { return s.u.inl; }
  /// Bytes the string can hold without reallocating.
  static std::uint32_t capacity(const TStr& s) noexcept {
    return s.isHeap() ? s.heapCapacity() : TStr::kInlineCapacity;
  }
};

#endif  // WEXAUTIL_INTERNAL_TSTRACCESS_H

// SPDX-License-Identifier: MIT
// Test access to the storage of TStr: whether a string is held inline or on the heap, and the
// capacity of its heap block. Not installed; nothing outside wexautil's own tests uses it.
#ifndef WEXAUTIL_INTERNAL_TSTRACCESS_H
#define WEXAUTIL_INTERNAL_TSTRACCESS_H

#include <cstdint>

#include "wexautil/TStr.h"

struct TStrAccess {
  static bool isHeap(const TStr& s) noexcept { return s.isHeap(); }
  /// Bytes the string can hold without reallocating.
  static std::uint32_t capacity(const TStr& s) noexcept {
    return s.isHeap() ? s.heapCapacity() : TStr::kInlineCapacity;
  }
};

#endif  // WEXAUTIL_INTERNAL_TSTRACCESS_H

// SPDX-License-Identifier: MIT
// Access to the storage of TStr: whether a string is held inline or on the heap, the 16-byte
// block of an inline one, and the capacity of a heap block (for wexautil's own tests and the
// inline key reads of kesbase_std's containers layer), and strings that borrow their text (for
// the dictionary layer's string values). Not installed.
#ifndef WEXAUTIL_INTERNAL_TSTRACCESS_H
#define WEXAUTIL_INTERNAL_TSTRACCESS_H

#include <cstdint>

#include "wexautil/TStr.h"

/// In the heap form's tag (whose length bits are otherwise unused): the text is borrowed, in a
/// block that is not the string's own. Such a string never frees it; it is only read, copied
/// and destroyed, never changed (a change could write past the text or free it).
inline constexpr unsigned char kBorrowedTextFlag = 0x01;

struct TStrAccess {
  /// The most bytes a string holds in itself, without a heap block.
  static constexpr std::uint32_t kInlineBytes = TStr::kInlineCapacity;
  static bool isHeap(const TStr& s) noexcept { return s.isHeap(); }
  /// The 16 bytes an inline string lies in: its bytes first, its tag last; the bytes between
  /// are unspecified. Readable whole.
  static const char* inlineBlock(const TStr& s) noexcept { return s.u.inl; }
  /// Bytes the string can hold without reallocating.
  static std::uint32_t capacity(const TStr& s) noexcept {
    return s.isHeap() ? s.heapCapacity() : TStr::kInlineCapacity;
  }
  /// Makes `s`, a null string, hold the `byteCount` bytes already at `text` (more than the
  /// inline capacity; one byte of room follows them, for the NUL written here) without owning
  /// them. `ascii`: no byte has the high bit set.
  static void borrowText(TStr& s, char* text, std::uint32_t byteCount, bool ascii) noexcept {
    text[byteCount] = '\0';
    s.u.heap.data = text;
    s.u.heap.size = byteCount;
    s.setHeapCapacity(byteCount);
    s.setTag(static_cast<unsigned char>(TStr::kHeapFlag | kBorrowedTextFlag |
                                        (ascii ? 0 : TStr::kNonAsciiFlag)));
  }
  /// Whether `s` borrows its text.
  static bool borrowsText(const TStr& s) noexcept {
    return s.isHeap() && (s.tag() & kBorrowedTextFlag) != 0;
  }
};

#endif  // WEXAUTIL_INTERNAL_TSTRACCESS_H

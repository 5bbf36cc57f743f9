// SPDX-License-Identifier: MIT
// String helpers: UTF-8 and UTF-16 buffers, upper-casing, and the split–join family that cuts a
// string at a separator into a TList<TStr> and joins such a list back. stringSplit is the
// library's tokenizer (key paths at ".", the dictionary text at "," and "="), so its rules on
// empty pieces decide how those treat empty fields. None of these logs, locks or fails; they keep
// no state and may run on any number of threads at once. For want of memory they throw
// std::bad_alloc, leak nothing and leave their arguments unchanged (stringPopFront: `s` too).
/// \file
#ifndef KESBASE_STD_TEXT_STRINGHELPERS_H
#define KESBASE_STD_TEXT_STRINGHELPERS_H

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/containers/TList.h"
#include "wexautil/TStr.h"

/// A new NUL-terminated UTF-8 copy of `s`, owned by the caller, who frees it with memory_free.
KESBASE_API char* stringToUtf8(const TStr& s);
/// A new NUL-terminated UTF-16 copy of `s`, owned by the caller, who frees it with memory_free.
KESBASE_API unsigned short* stringToUtf16(const TStr& s);
/// An upper-case copy of `s` by the rules of TStr::upper.
KESBASE_API TStr toUpper(const TStr& s);

/// Removes and returns the first piece of `s`, up to the first occurrence of `separator`.
/// Exactly one character is dropped after the piece, whatever the separator's length.
/// An empty `s` gives a null TStr and stays as it is; a separator at the start gives a null
/// TStr and drops that one character; without a separator the whole of `s` is returned and `s`
/// is cleared.
///   TStr s("key.rest"); stringPopFront(s, ".") == "key", s == "rest"
///   TStr t(".x");       stringPopFront(t, ".") is null,  t == "x"
KESBASE_API TStr stringPopFront(TStr& s, const TStr& separator);

/// The pieces that repeated stringPopFront gives, in order: empty pieces (a leading separator,
/// two in a row) are null TStr elements; one separator at the end adds no piece.
///   "a..b" → "a", null, "b";   "a." → "a";   "" → no element;   "." → one null element
KESBASE_API TList<TStr> stringSplit(const TStr& s, const TStr& separator);

/// The elements of `list` in order with `separator` between each two; an empty list gives a
/// null TStr.
KESBASE_API TStr stringJoin(const TList<TStr>& list, const TStr& separator);

#endif  // KESBASE_STD_TEXT_STRINGHELPERS_H

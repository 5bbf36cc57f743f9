// SPDX-License-Identifier: MIT
// The string-list text: "#" then the element count in decimal, ":", then the escaped elements
// joined by ",". The empty list is "#0:", one empty element "#1:". Because escaped text holds no
// comma, colon or "#", the commas of the body are exactly the field separators.
// Both functions keep no state and may run on any number of threads at once. For want of memory
// they throw std::bad_alloc and leak nothing.
/// \file
#ifndef KESBASE_STD_TEXT_STRINGLISTENCODING_H
#define KESBASE_STD_TEXT_STRINGLISTENCODING_H

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/text/KESTextReport.h"
#include "wexautil/TStr.h"

/// The list text of `list`, elements in order.  ("red", "blue") → "#2:red,blue"
KESBASE_API TStr marshalStringList(const TList<TStr>& list);

/// The list that `s` encodes. An empty `s` gives an empty list. A text that is not a
/// well-formed list text (no "#" first, no ":", a count that does not convert, a count that does
/// not match the fields) reads as a list of one element, `s` itself, unescaped; nothing is
/// reported for it. A field with a bad escape is decoded as unmarshalString decodes it.
///   "#2:a,,b" is malformed → ("#2:a,,b");   "#3:a,,b" → ("a", "", "b");   "hello" → ("hello")
KESBASE_API TList<TStr> unmarshalStringList(const TStr& s);

/// unmarshalStringList(s), the same list and the same reports through KESBase::logError, and
/// appended to `report`: a text that is not a well-formed list text (eLossNotListText, offset
/// 0), and each field's bad escape or zero byte, with its byte offset in `s`.
KESBASE_API TList<TStr> unmarshalStringList(const TStr& s, KESTextReport& report);

#endif  // KESBASE_STD_TEXT_STRINGLISTENCODING_H

// SPDX-License-Identifier: MIT
// The escaped string form: any string as text made only of ASCII letters, digits, "_", "-" and
// the escape mark "!". Every other byte of the UTF-8 form is written "!" plus two lower-case
// hexadecimal digits, so the text never holds a comma, an equals sign, a colon, a "#", a dot or
// a space, which the list and dictionary text forms use as separators around escaped fields.
// Both functions keep no state and may run on any number of threads at once. For want of memory
// they throw std::bad_alloc and leak nothing.
/// \file
#ifndef KESBASE_STD_TEXT_STRINGESCAPING_H
#define KESBASE_STD_TEXT_STRINGESCAPING_H

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/text/KESTextReport.h"
#include "wexautil/TStr.h"

/// The escaped text of `s`; an empty or null `s` gives a null TStr.
///   "two words" → "two!20words";  "é" → "!c3!a9";  "x-y_Z09" → "x-y_Z09"
KESBASE_API TStr marshalString(const TStr& s);

/// The string whose escaped text `s` is. Never refuses: a "!" not followed by one or two
/// hexadecimal digits is reported through KESBase::logError ("Could not decode escape in string:
/// \<s\> (\<digits\>)") and decoding stops there, returning what was decoded before the mark. A
/// decoded zero byte ends the result. Unescaped bytes pass through unchanged.
///   "!41!42" → "AB";  "a!zzb" → "a" (reported);  "a!4" → "a\x04"
KESBASE_API TStr unmarshalString(const TStr& s);

/// unmarshalString(s), the same result and the same report through KESBase::logError, and
/// appended to `report`: the bad escape (eLossBadEscape) and a zero byte that ends the result
/// (eLossZeroByte), each with its byte offset in `s`.
KESBASE_API TStr unmarshalString(const TStr& s, KESTextReport& report);

#endif  // KESBASE_STD_TEXT_STRINGESCAPING_H

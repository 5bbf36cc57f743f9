// SPDX-License-Identifier: MIT
// The text form's pieces that its source files share: the nesting limit, the kind letters, and
// the one reader and the one writer of values, items and lines, each a template over its report
// policy (TextReports.h): instantiated for the plain calls and for the report overloads only.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_TEXTFORM_H
#define KESBASE_STD_DICTIONARY_INTERNAL_TEXTFORM_H

#include <cstddef>
#include <cstdint>

#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/dictionary/internal/TextReports.h"
#include "wexautil/TStr.h"

class KESDictionary;

namespace kesbase_text {
class TextWriter;
}

namespace kesbase_dictionary {

/// Dictionaries nest at most this deep in the text form, on both sides; the dictionary a line
/// is written from, or read into, is level 1.
constexpr std::size_t kMaxNesting = 128;

/// The kind letter of the text form: "a" plus the kind's number, so 0 gives "a" and 9 "j". The
/// one place the rule is written; reader and writer both spell their letters through it.
constexpr char kindLetter(eValueType kind) { return static_cast<char>('a' + kind); }

/// Writes the value text of `value` (kind letter and escaped payload) to `out`, which is building
/// a longer text; `report` is told every way the value will not read back as it is.
template <class Report>
void writeValueText(kesbase_text::TextWriter& out, const KESValue& value, Report& report);
/// The line of `d` (KESDictionary::marshal); `report` is this line's.
template <class Report>
TStr writeLine(const KESDictionary& d, Report report);

/// KESValue::unmarshal of `byteCount` bytes inside a longer line, read into `result`, which is
/// null: the value is made in its final place. `writable`: the bytes are the reader's own
/// scratch, and a payload may be decoded over them (they are garbage after). `report` is the
/// line's, at the item the value text belongs to.
template <class Report>
void readValueInto(KESValue& result, const char* bytes, std::size_t byteCount, bool writable,
                   Report& report);
/// KESDictionary::unmarshalItem of `byteCount` bytes into `d`; `report` at its item.
template <class Report>
bool readItem(KESDictionary& d, const char* bytes, std::size_t byteCount, Report& report);
/// KESDictionary::unmarshal of `byteCount` bytes that need not be a TStr of their own;
/// `writable` as above; `report` is this line's.
template <class Report>
KESDictionary* readLine(const char* bytes, std::size_t byteCount, bool writable, Report report);

}  // namespace kesbase_dictionary

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_TEXTFORM_H

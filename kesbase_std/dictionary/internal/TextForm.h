// The text form's pieces that its source files share: the nesting limit, the value text inside
// a longer line, and the reading of items and lines without a TStr of their own.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_TEXTFORM_H
#define KESBASE_STD_DICTIONARY_INTERNAL_TEXTFORM_H

#include <cstddef>

#include "kesbase_std/dictionary/KESValue.h"
#include "wexautil/TStr.h"

class KESDictionary;

namespace kesbase_text {
class TextWriter;
}

namespace kesbase_dictionary {

/// Dictionaries nest at most this deep in the text form, on both sides; the dictionary a line
/// is written from, or read into, is level 1.
constexpr std::size_t kMaxNesting = 128;

/// Appends the value text of `value` (kind letter and escaped payload) to `out`.
void appendValueText(TStr& out, const KESValue& value);
/// The same, through a writer that is building a longer text.
void writeValueText(kesbase_text::TextWriter& out, const KESValue& value);
/// KESValue::unmarshal of `byteCount` bytes inside a longer line. `writable`: the bytes are
/// the reader's own scratch, and a payload may be decoded over them (they are garbage after).
KESValue readValueText(const char* bytes, std::size_t byteCount, bool writable = false);
/// unmarshalItem of `byteCount` bytes into `d`; `writable` as above.
bool readItem(KESDictionary& d, const char* bytes, std::size_t byteCount, bool writable = false);
/// KESDictionary::unmarshal of `byteCount` bytes that need not be a TStr of their own;
/// `writable` as above.
KESDictionary* readLine(const char* bytes, std::size_t byteCount, bool writable = false);

}  // namespace kesbase_dictionary

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_TEXTFORM_H

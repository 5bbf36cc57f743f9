// The escaping loop of marshalString, for writers that escape straight into a text they are
// building (the value and dictionary text form), without a temporary per field.
#ifndef KESBASE_STD_TEXT_INTERNAL_ESCAPE_H
#define KESBASE_STD_TEXT_INTERNAL_ESCAPE_H

#include <cstddef>

#include "wexautil/TStr.h"

namespace kesbase_text {

/// Appends the escaped form of `byteCount` bytes to `out`.
void appendEscaped(TStr& out, const char* bytes, std::size_t byteCount);
/// unmarshalString of `byteCount` bytes that need not be a TStr of their own (a field inside a
/// longer line); reports name those bytes.
TStr unescapeBytes(const char* bytes, std::size_t byteCount);

}  // namespace kesbase_text

#endif  // KESBASE_STD_TEXT_INTERNAL_ESCAPE_H

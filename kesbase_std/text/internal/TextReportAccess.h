// SPDX-License-Identifier: MIT
// How the readers and writers fill a KESTextReport: entries are added through one door; the
// losses an escaped field holds (a bad escape, a zero byte) are found by the escape rule's one
// scanner (text/internal/Escape.h). The text layer's interface to the dictionary layer above it;
// not installed.
#ifndef KESBASE_STD_TEXT_INTERNAL_TEXTREPORTACCESS_H
#define KESBASE_STD_TEXT_INTERNAL_TEXTREPORTACCESS_H

#include <cstddef>

#include "kesbase_std/text/KESTextReport.h"
#include "kesbase_std/text/internal/Escape.h"
#include "wexautil/TStr.h"

namespace kesbase_text {

struct TextReportAccess {
  /// A new entry of the given loss, item and offset, at the end of `report` or at index
  /// `position` (0 … count()) when that is not negative; the caller fills in the rest.
  static KESTextReport::Entry& add(KESTextReport& report, eTextLoss loss, std::int32_t item,
                                   std::size_t offset, std::int32_t position = -1);
};

/// At most KESTextReport::kExcerptBytes of the `byteCount` bytes, cut at a character boundary.
TStr excerpt(const char* bytes, std::size_t byteCount);

/// Adds the entries of `losses`, found in a field `fieldOffset` bytes into a text that is no
/// line (an escaped string, a list text), to `report`: item 0, the excerpt `excerptText`.
void addEscapeLosses(KESTextReport& report, const EscapeLosses& losses, std::size_t fieldOffset,
                     const TStr& excerptText);

}  // namespace kesbase_text

#endif  // KESBASE_STD_TEXT_INTERNAL_TEXTREPORTACCESS_H

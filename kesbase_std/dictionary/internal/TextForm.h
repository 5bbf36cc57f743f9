// SPDX-License-Identifier: MIT
// The text form's pieces that its source files share: the nesting limit, the value text inside
// a longer line, and the reading of items and lines without a TStr of their own.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_TEXTFORM_H
#define KESBASE_STD_DICTIONARY_INTERNAL_TEXTFORM_H

#include <cstddef>
#include <cstdint>

#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/text/KESTextReport.h"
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

/// Where a reader that fills a report is, one per line being read: the entries it adds name the
/// item, its byte offset in this line, the keys of the enclosing lines and an excerpt.
struct ReadReport {
  KESTextReport* report;
  const ReadReport* outer;  ///< the line whose item holds this line; null for the outermost
  const char* line;         ///< the first byte of this line: offsets count from it
  std::int32_t item;        ///< the current item's number, from 1; 0: the text is no line
  const char* itemBytes;    ///< the current item (before any of it is decoded), for excerpts
  std::size_t itemByteCount;
  const char* key;  ///< the current item's key, once it is cut; null before and for none
  std::size_t keyBytes;

  /// A new entry at `at` (inside this line) for the current item, located and excerpted: at
  /// the end of the report, or at index `position` when that is not negative.
  KESTextReport::Entry& add(eTextLoss loss, const char* at, std::int32_t position = -1) const;
};

/// Where a writer that fills a report is, one per line being written.
struct WriteReport {
  KESTextReport* report;
  const WriteReport* outer;  ///< the line whose item holds this line; null for the outermost
  const TStr* key;           ///< the key of the item being written; null when none
  std::int32_t item;         ///< its number, from 1; 0: the text is no line (a value text)
  std::size_t offset;        ///< where the item starts in its line

  /// A new entry for the current item, with `written` (what is written) as its excerpt.
  KESTextReport::Entry& add(eTextLoss loss, const TStr& written) const;
};

/// Appends the value text of `value` (kind letter and escaped payload) to `out`.
void appendValueText(TStr& out, const KESValue& value, const WriteReport* report = nullptr);
/// The same, through a writer that is building a longer text. With `report`, every way the
/// value will not read back as it is gets an entry.
/// The readers and writers below are instantiated twice: kReport false for the plain calls,
/// which then take no branch of the report at all, and true with a report (never null).
template <bool kReport = false>
void writeValueText(kesbase_text::TextWriter& out, const KESValue& value,
                    const WriteReport* report = nullptr);
/// The line of `d` (KESDictionary::marshal), its losses added to `report` when given; `outer`
/// is the line whose item holds it.
template <bool kReport = false>
TStr writeLine(const KESDictionary& d, KESTextReport* report = nullptr,
               const WriteReport* outer = nullptr);
/// KESValue::unmarshal of `byteCount` bytes inside a longer line. `writable`: the bytes are
/// the reader's own scratch, and a payload may be decoded over them (they are garbage after).
/// With `report`, each loss gets an entry for the report's current item.
template <bool kReport = false>
KESValue readValueText(const char* bytes, std::size_t byteCount, bool writable = false,
                       const ReadReport* report = nullptr);
/// The same, read into `result`, which is null: the value is made in its final place.
template <bool kReport = false>
void readValueInto(KESValue& result, const char* bytes, std::size_t byteCount,
                   bool writable = false, const ReadReport* report = nullptr);
/// unmarshalItem of `byteCount` bytes into `d`; `writable` as above. With `report`, its item is
/// the one `report` names, whose key this sets.
template <bool kReport = false>
bool readItem(KESDictionary& d, const char* bytes, std::size_t byteCount, bool writable = false,
              ReadReport* report = nullptr);
/// KESDictionary::unmarshal of `byteCount` bytes that need not be a TStr of their own;
/// `writable` as above. With `report`, the losses are added to it; `outer` is the line whose
/// item holds this one.
template <bool kReport = false>
KESDictionary* readLine(const char* bytes, std::size_t byteCount, bool writable = false,
                        KESTextReport* report = nullptr, const ReadReport* outer = nullptr);

}  // namespace kesbase_dictionary

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_TEXTFORM_H

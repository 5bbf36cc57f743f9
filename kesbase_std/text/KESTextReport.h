// SPDX-License-Identifier: MIT
// KESTextReport: what one call of a text reader or writer lost, entry by entry. The text forms
// never refuse a text and are lossy by design (six-digit doubles, unescaped keys, kinds a line
// does not keep); the plain calls tell of some losses through KESBase::logError, a process-wide
// handler that cannot tie a report to a call, and of others not at all. A caller who must know
// passes a report to the overload of the reader or writer: it lists every loss of that call in
// input order (for a writer, in the order of the line it writes), with where it happened and a
// bounded excerpt. The overloads return exactly what the plain calls return and log exactly what
// they log: a report adds, it never changes a result.
//
// Thread-safety: a report is a plain value. Different reports may be used on different threads
// at once; one report is filled by one call at a time.
/// \file
#ifndef KESBASE_STD_TEXT_KESTEXTREPORT_H
#define KESBASE_STD_TEXT_KESTEXTREPORT_H

#include <cstddef>
#include <cstdint>

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/containers/TList.h"
#include "wexautil/TStr.h"

/// What one entry of a KESTextReport tells. The numbers are fixed: new kinds are added at the
/// end.
enum eTextLoss : std::int32_t {
  /// Read: an item not of the form key "=" value text ("noeq", "k=", "a=b=c"); skipped.
  eLossItemSkipped = 0,
  /// Read: an empty item (two commas in a row, a comma first); skipped.
  eLossEmptyItem = 1,
  /// Read: a value text whose first character names no kind ("f", "x…"); read as a null value.
  eLossUnknownKind = 2,
  /// Read: the letter of a null, empty or pointer value ("a", "b", "g"), read as a null value;
  /// write: such a value, which a line keeps no kind (or pointer) for. `detail` names the kind.
  eLossNoKindValue = 3,
  /// Read: a "!" not followed by hexadecimal digits; the text is what was decoded before it.
  eLossBadEscape = 4,
  /// Read: a zero byte (written "!00") ends the decoded text; write: a string holding a zero
  /// byte, which reads back cut at it. `offset` is where the byte is.
  eLossZeroByte = 5,
  /// Read: a bool or number payload that does not parse ("dabc", "c maybe"); `detail` is the
  /// text of the value given instead.
  eLossBadPayload = 6,
  /// Read: a key given again; `detail` is the item it replaced (key "=" the old value's text).
  eLossKeyRepeated = 7,
  /// Read: a dictionary nested deeper than 128 levels, read as a null value; write: one written
  /// as a null value.
  eLossNestingCut = 8,
  /// Read (string lists): not a well-formed list text, read as a one-element list holding it.
  eLossNotListText = 9,
  /// Write: a double whose six significant digits give another number; `excerpt` is the text
  /// written, `detail` the shortest text that gives the double back.
  eLossDoubleRounded = 10,
  /// Write: a key holding ",", "=" or a zero byte, written as an empty item.
  eLossUnwritableKey = 11,
  /// Write: a flat dotted key (one stored whole when its path did not resolve), or the empty
  /// key: neither has an item, as reading reads every key as a path.
  eLossDottedKey = 12,
  /// Write: a dictionary that holds itself (an ancestor met again), written as a null value.
  eLossCycle = 13,
  /// Write: a dictionary value that holds no dictionary, written as an empty dictionary (the
  /// letter alone), which reads back as one.
  eLossNullDictionary = 14,
  /// Read: a key path that does not resolve ("a.b" where "a" holds no dictionary), stored under
  /// the flat dotted key, which getters read as a path and cannot reach.
  eLossFlatKeyStored = 15,
};

struct KESTextReportPrivate;
namespace kesbase_text {
struct TextReportAccess;  // the library's own door to a report's entries; not installed
}  // namespace kesbase_text

/// The losses of one or more calls of the text readers and writers, in order. The overloads that
/// take a report append to it, so one report may gather a read and a write; clear() empties it.
///
/// Example:
///   KESTextReport report;
///   KESDictionary* d = KESDictionary::unmarshal("k=d1,a=b=c,k=dabc", report);
///   // d holds k = 0; report.count() == 3: item 2 skipped (more than one "="), item 3 the key k
///   // given again (replacing "k=d1"), item 3 a number that does not parse (0 given instead).
class KESBASE_API KESTextReport {
 public:
  /// The longest excerpt an entry keeps, in bytes (cut at a character boundary). An enumerator,
  /// not a static member: taken by reference it needs no definition in the library (no import).
  enum : std::size_t { kExcerptBytes = 64 };

  /// One loss.
  struct Entry {
    /// What was lost.
    eTextLoss loss = eLossItemSkipped;
    /// The item's number in its line, from 1; 0 when the text read or written is no line (a
    /// value text, an escaped string, a list text).
    std::int32_t item = 0;
    /// The byte offset, in the line (or text) of the entry, where the loss is: the start of the
    /// item, or the byte inside it that the loss concerns (an escape, a zero byte).
    std::size_t offset = 0;
    /// The keys of the items whose values hold the nested line of the entry, outermost first;
    /// empty for the line (or text) the call was given.
    TList<TStr> path;
    /// The key of the entry's item; null when it has none (a skipped item, a text that is no
    /// line).
    TStr key;
    /// At most kExcerptBytes of the text concerned: the item read, or what is written.
    TStr excerpt;
    /// What the kind of loss names (see eTextLoss); null when it names nothing.
    TStr detail;
  };

  /// An empty report; allocates nothing.
  KESTextReport() noexcept;
  /// A copy of `other`'s entries.
  KESTextReport(const KESTextReport& other);
  /// Takes `other`'s entries; `other` is left empty.
  KESTextReport(KESTextReport&& other) noexcept;
  /// Replaces the entries with a copy of `other`'s (unchanged when the copy fails).
  KESTextReport& operator=(const KESTextReport& other);
  /// Takes `other`'s entries; `other` is left empty.
  KESTextReport& operator=(KESTextReport&& other) noexcept;
  /// Frees the entries.
  ~KESTextReport();

  /// The number of entries.
  std::int32_t count() const noexcept;
  /// No entry: nothing was lost.
  bool empty() const noexcept { return count() == 0; }
  /// The entry at `index`, 0 ≤ index < count(); an index outside gives an entry of item 0 and
  /// nothing else (never undefined behaviour).
  const Entry& at(std::int32_t index) const noexcept;
  /// Forgets every entry.
  void clear() noexcept;
  /// One line of English for the entry at `index`: where (item, byte offset, the path to a
  /// nested line, each key of it quoted) and what was lost, with the excerpt. An index outside
  /// gives a null TStr.
  ///   "item 2 at byte 5 (\"a=b=c\"): skipped, not of the form key=value-text (more than one
  ///   \"=\")"
  ///   "item 1 at byte 2 of the line under \"x\".\"y.z\" (\"k=dabc\"): ..."
  TStr describe(std::int32_t index) const;
  /// What `entry` tells was lost, in English, its detail woven in and without where: the text
  /// describe() ends with, for a caller that says where in its own terms (kesdict does).
  ///   "the payload does not parse; 0 given instead"
  static TStr whatIsLost(const Entry& entry);

 private:
  friend struct kesbase_text::TextReportAccess;
  KESTextReportPrivate* d;  ///< null until the first entry: a clean call allocates nothing
};

#endif  // KESBASE_STD_TEXT_KESTEXTREPORT_H

// SPDX-License-Identifier: MIT
// The report of a text call, as a policy of the one reader and the one writer. The plain calls
// run them with NoReadReport / NoWriteReport, whose members are empty and inline: they compile
// to the code the reader and writer would be without any report, and they walk exactly the road
// the report calls walk. The report overloads run them with a ReadRecorder / WriteRecorder.
// A recorder is only told what the body found (an item refused, a key given again, a payload
// that does not parse, ...) and tells the body nothing back, so a report adds entries and never
// changes a result. Each is one per line being read or written; the recorder of a nested line
// points at the one of the line whose item holds it, for the entries' paths.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_TEXTREPORTS_H
#define KESBASE_STD_DICTIONARY_INTERNAL_TEXTREPORTS_H

#include <cstddef>
#include <cstdint>

#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/text/KESTextReport.h"
#include "kesbase_std/text/internal/Escape.h"
#include "wexautil/TStr.h"

class KESDictionary;

namespace kesbase_dictionary {

/// Why the item cutter refused an item (kNone: it cut it into a key and a value text).
enum class ItemRefusal : unsigned char { kNone, kEmpty, kNoEquals, kNoValueText, kMoreEquals };

/// Why a dictionary's line cannot be written where it is met (kNone: it can).
enum class WriteRefusal : unsigned char { kNone, kCycle, kTooDeep };

/// Where the entries of one line go: the report, the line whose item holds this one, and the
/// current item's number and key. Read and write recorders build their entries' place alike.
class LinePlace {
 public:
  LinePlace(KESTextReport* report, const LinePlace* outer) noexcept
      : report(report), outer(outer) {}

 protected:
  /// A new entry of `loss` at byte `offset` for the current item: its item, its key and the
  /// keys of the enclosing lines (outermost first) filled in.
  KESTextReport::Entry& add(eTextLoss loss, std::size_t offset) const;

  KESTextReport* report;
  const LinePlace* outer;     ///< null for the outermost line, or a text that is no line
  std::int32_t item = 0;      ///< the current item's number, from 1; 0: the text is no line
  const char* key = nullptr;  ///< the current item's key, once it is cut; null for none
  std::size_t keyBytes = 0;
};

// ---- writing --------------------------------------------------------------------------------

/// The plain writer's report: records nothing.
struct NoWriteReport {
  NoWriteReport nested() const noexcept { return {}; }
  void startItem(const TStr&, std::size_t) noexcept {}
  void doubleWritten(const char*, std::size_t, double) noexcept {}
  void stringWritten(const TStr&) noexcept {}
  void noKindValue(eValueType) noexcept {}
  void nullDictionary() noexcept {}
  void refused(WriteRefusal) noexcept {}
  void keyNotCarried(const TStr&) noexcept {}
  void keyNotCarriedIfStored(const KESDictionary&, const TStr&) noexcept {}
  void unwritableKey(const TStr&) noexcept {}
};

/// Records what will not read back as it is written.
class WriteRecorder : private LinePlace {
 public:
  /// For the outermost line, or for a text that is no line (a value text: item 0).
  explicit WriteRecorder(KESTextReport& report) noexcept : LinePlace(&report, nullptr) {}
  /// For the line nested in the current item.
  WriteRecorder nested() const noexcept { return WriteRecorder(report, this); }
  /// The next item, of `key`, starts at byte `offset` of the line.
  void startItem(const TStr& key, std::size_t offset) noexcept {
    ++item;
    this->key = key.toUtf8();
    keyBytes = key.byteLength();
    this->offset = offset;
  }
  /// A double written as the `size` bytes at `text`: an entry when they read back otherwise.
  void doubleWritten(const char* text, std::size_t size, double x);
  /// A string value's text: an entry when it holds a zero byte.
  void stringWritten(const TStr& text);
  /// A null, empty or pointer value, written as its letter alone.
  void noKindValue(eValueType kind);
  /// A dictionary value that holds no dictionary.
  void nullDictionary();
  /// A dictionary whose line could not be written here, written as a null value.
  void refused(WriteRefusal why);
  /// An own key that has no item (a flat dotted key, the empty key).
  void keyNotCarried(const TStr& key);
  /// The same for a key marshalItem is asked for, when `d` stores it whole.
  void keyNotCarriedIfStored(const KESDictionary& d, const TStr& key);
  /// A key holding ",", "=" or a zero byte, written as an empty item.
  void unwritableKey(const TStr& key);

 private:
  WriteRecorder(KESTextReport* report, const WriteRecorder* outer) noexcept
      : LinePlace(report, outer) {}
  KESTextReport::Entry& add(eTextLoss loss, const TStr& written) const;

  std::size_t offset = 0;  ///< where the current item starts in its line
};

// ---- reading --------------------------------------------------------------------------------

/// The plain reader's report: records nothing. verdict() and escapeLosses() are null, which the
/// number readers and the decoders take as "nobody asks".
struct NoReadReport {
  NoReadReport nestedLine(const char*) const noexcept { return {}; }
  void startItem(const char*, std::size_t) noexcept {}
  void setKey(const char*, std::size_t) noexcept {}
  void refused(ItemRefusal) noexcept {}
  void emptyValueText(const char*) noexcept {}
  void keyRepeated(const KESValue&) noexcept {}
  void beforeStore(const KESDictionary&, const TStr&) noexcept {}
  void keepExcerpt() noexcept {}
  static constexpr kesbase_text::EscapeLosses* escapeLosses() noexcept { return nullptr; }
  void escapesLost(const char*, bool) noexcept {}
  static constexpr bool* verdict() noexcept { return nullptr; }
  void flagRead(const char*, const char*, std::size_t) noexcept {}
  void longRead(const char*, std::int32_t) noexcept {}
  void doubleRead(const char*, double) noexcept {}
  void unreadable(const char*) noexcept {}
  void nestingCut(const char*) noexcept {}
};

/// Records each item skipped and each value read otherwise than written. The pointers it is
/// given (`at`, a value text) lie inside its line; entries are located by them.
class ReadRecorder : private LinePlace {
 public:
  /// For the outermost line (its items are counted from 1 as they start), or for a text that
  /// is no line (item 0, the whole text, set here).
  ReadRecorder(KESTextReport& report, const char* text, std::size_t byteCount) noexcept
      : LinePlace(&report, nullptr), line(text), itemBytes(text), itemByteCount(byteCount) {}
  /// For the line nested in the current item, which starts at `nested`.
  ReadRecorder nestedLine(const char* nested) const noexcept {
    return ReadRecorder(report, this, nested);
  }
  // Never copied: the excerpt it keeps may point into itself.
  ReadRecorder(const ReadRecorder&) = delete;
  ReadRecorder& operator=(const ReadRecorder&) = delete;

  /// The next item: the `byteCount` bytes at `bytes`.
  void startItem(const char* bytes, std::size_t byteCount) noexcept {
    ++item;
    itemBytes = bytes;
    itemByteCount = byteCount;
    key = nullptr;
    keyBytes = 0;
  }
  /// The current item's key, once it is cut.
  void setKey(const char* bytes, std::size_t byteCount) noexcept {
    key = bytes;
    keyBytes = byteCount;
  }
  /// The current item was not cut into a key and a value text; it is skipped.
  void refused(ItemRefusal why);
  /// The current item's value text, which starts at `at`, is empty: a null value.
  void emptyValueText(const char* at);
  /// The current item's key was given before, holding `old`; called before the store changes.
  void keyRepeated(const KESValue& old);
  /// The current item's value is about to be stored in `d` under `key` (the empty key, or one
  /// of dots, or one in a dictionary not read from this line): its key given again, or a path
  /// that does not resolve and lands under the flat key.
  void beforeStore(const KESDictionary& d, const TStr& key);
  /// The current item's bytes are about to be decoded over: its excerpt is kept first.
  void keepExcerpt() noexcept;
  /// Where the decoders note what a payload loses; read by escapesLost.
  kesbase_text::EscapeLosses* escapeLosses() noexcept { return &losses; }
  /// The escape losses of the payload that starts at `escaped`; the zero byte only when the
  /// value keeps its payload (`kept`).
  void escapesLost(const char* escaped, bool kept);
  /// Where the number readers tell whether a payload parsed; read by longRead and doubleRead.
  bool* verdict() noexcept { return &parsed; }
  /// A bool read from the payload at `payload`: an entry when it is neither "true" nor "false".
  void flagRead(const char* valueText, const char* payload, std::size_t payloadBytes);
  /// A number read as `n` or `x`: an entry when the verdict says the payload did not parse.
  void longRead(const char* valueText, std::int32_t n);
  void doubleRead(const char* valueText, double x);
  /// A value text whose letter names no readable kind, read as a null value.
  void unreadable(const char* valueText);
  /// A dictionary nested too deep, read as a null value.
  void nestingCut(const char* valueText);

 private:
  ReadRecorder(KESTextReport* report, const ReadRecorder* outer, const char* nested) noexcept
      : LinePlace(report, outer), line(nested) {}
  KESTextReport::Entry& add(eTextLoss loss, const char* at) const;

  const char* line;                 ///< the first byte of this line: offsets count from it
  const char* itemBytes = nullptr;  ///< the current item as read, for excerpts
  std::size_t itemByteCount = 0;
  kesbase_text::EscapeLosses losses;            ///< of the payload being decoded
  bool parsed = true;                           ///< of the number being read
  char kept[KESTextReport::kExcerptBytes + 4];  ///< keepExcerpt's copy of the item's bytes
};

}  // namespace kesbase_dictionary

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_TEXTREPORTS_H

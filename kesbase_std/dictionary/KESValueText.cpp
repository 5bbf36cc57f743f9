// SPDX-License-Identifier: MIT
// The value text: one kind letter ('a' plus the kind's number) and the escaped text conversion
// of the value. Writers escape straight into the line they build; readers decode fields in
// place. One body serves the plain calls and the report overloads: it is told its report as a
// policy (internal/TextReports.h), whose plain form is empty; the recorders of the report
// overloads are here too.
#include "kesbase_std/dictionary/KESValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/internal/DictionaryAccess.h"
#include "kesbase_std/dictionary/internal/TextForm.h"
#include "kesbase_std/dictionary/internal/TextState.h"
#include "kesbase_std/text/internal/Escape.h"
#include "kesbase_std/text/internal/TextReportAccess.h"
#include "wexautil/internal/NumberText.h"
#include "wexautil/internal/Utf8.h"

using kesbase_dictionary::KESValueAccess;

namespace kd = kesbase_dictionary;

namespace {

/// What a null, empty or pointer value is called in a report.
const char* noKindName(eValueType kind) {
  return kind == eValueNull ? "null value" : kind == eValueEmpty ? "empty value" : "pointer value";
}

/// The kind letter as a text of its own, for an excerpt.
TStr letterText(eValueType kind) {
  const char letter = kd::kindLetter(kind);
  return TStr(&letter, 1);
}

/// Whether the double a reader makes of `text` is `x` itself (a NaN for a NaN).
bool readsBackAs(const char* text, std::size_t size, double x) {
  const double back = TStr(text, size).toDouble(nullptr);
  if (std::isnan(x)) return std::isnan(back);
  return std::memcmp(&back, &x, sizeof x) == 0;  // -0.0 is not 0.0
}

}  // namespace

// ---- the recorders ------------------------------------------------------------------------

KESTextReport::Entry& kd::LinePlace::add(eTextLoss loss, std::size_t offset) const {
  KESTextReport::Entry& e = kesbase_text::TextReportAccess::add(*report, loss, item, offset);
  std::vector<const LinePlace*> lines;  // innermost first
  for (const LinePlace* p = outer; p != nullptr; p = p->outer) {
    if (p->key != nullptr) lines.push_back(p);
  }
  for (auto p = lines.rbegin(); p != lines.rend(); ++p) {
    e.path.append(TStr((*p)->key, (*p)->keyBytes));
  }
  if (key != nullptr) e.key = TStr(key, keyBytes);
  return e;
}

KESTextReport::Entry& kd::WriteRecorder::add(eTextLoss loss, const TStr& written) const {
  KESTextReport::Entry& e = LinePlace::add(loss, offset);
  e.excerpt = kesbase_text::excerpt(written.toUtf8(), written.byteLength());
  return e;
}

void kd::WriteRecorder::doubleWritten(const char* text, std::size_t size, double x) {
  if (readsBackAs(text, size, x)) return;
  char exact[32];
  const auto exactEnd = std::to_chars(exact, exact + sizeof exact, x).ptr;
  add(eLossDoubleRounded, TStr(text, size)).detail =
      TStr(exact, static_cast<std::size_t>(exactEnd - exact));
}

void kd::WriteRecorder::stringWritten(const TStr& text) {
  if (const void* zero = std::memchr(text.toUtf8(), 0, text.byteLength())) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(zero) - text.toUtf8());
    add(eLossZeroByte, text).detail =
        TStr("cut at byte %1 of the string").arg(static_cast<std::int32_t>(at));
  }
}

void kd::WriteRecorder::noKindValue(eValueType kind) {
  add(eLossNoKindValue, letterText(kind)).detail = noKindName(kind);
}

void kd::WriteRecorder::nullDictionary() { add(eLossNullDictionary, letterText(eValueDictionary)); }

void kd::WriteRecorder::refused(WriteRefusal why) {
  if (why == WriteRefusal::kNone) return;
  add(why == WriteRefusal::kCycle ? eLossCycle : eLossNestingCut, letterText(eValueNull));
}

void kd::WriteRecorder::keyNotCarried(const TStr& notCarried) {
  add(eLossDottedKey, notCarried).detail =
      notCarried.byteLength() == 0 ? TStr("the empty key") : TStr("a flat dotted key");
}

void kd::WriteRecorder::keyNotCarriedIfStored(const KESDictionary& d, const TStr& asked) {
  if (KESDictionaryAccess::findExact(d, asked.toUtf8(), asked.byteLength(), true) != nullptr) {
    keyNotCarried(asked);
  }
}

void kd::WriteRecorder::unwritableKey(const TStr& unwritable) {
  add(eLossUnwritableKey, unwritable);
}

KESTextReport::Entry& kd::ReadRecorder::add(eTextLoss loss, const char* at) const {
  KESTextReport::Entry& e = LinePlace::add(loss, static_cast<std::size_t>(at - line));
  e.excerpt = kesbase_text::excerpt(itemBytes, itemByteCount);
  return e;
}

namespace {

/// Why the cutter refused an item, as an entry's detail.
const char* refusalText(kd::ItemRefusal why) {
  switch (why) {
    case kd::ItemRefusal::kNoEquals:
      return "no \"=\"";
    case kd::ItemRefusal::kNoValueText:
      return "no value text after \"=\"";
    default:
      return "more than one \"=\"";
  }
}

/// The old value's item, for the entry of a key given again: a nested dictionary is named, not
/// written (writing it could report, which the plain call does not).
TStr replacedItem(const char* key, std::size_t keyBytes, const KESValue& old) {
  TStr item(key, keyBytes);
  item += '=';
  if (old.type() == eValueDictionary) {
    const KESDictionary* nested = old.asDictionary();
    item += TStr("i… (a dictionary of %1 entries)").arg(nested != nullptr ? nested->count() : 0);
  } else {
    kesbase_text::TextWriter out(item);
    kd::NoWriteReport none;
    kd::writeValueText(out, old, none);
    out.finish();
  }
  return kesbase_text::excerpt(item.toUtf8(), item.byteLength());
}

}  // namespace

void kd::ReadRecorder::refused(ItemRefusal why) {
  if (why == ItemRefusal::kEmpty) {
    add(eLossEmptyItem, itemBytes);
  } else if (why != ItemRefusal::kNone) {
    add(eLossItemSkipped, itemBytes).detail = refusalText(why);
  }
}

void kd::ReadRecorder::emptyValueText(const char* at) {
  add(eLossUnknownKind, at).detail = TStr("an empty value text");
}

void kd::ReadRecorder::keyRepeated(const KESValue& old) {
  add(eLossKeyRepeated, itemBytes).detail = replacedItem(key, keyBytes, old);
}

void kd::ReadRecorder::beforeStore(const KESDictionary& d, const TStr& stored) {
  const char* bytes = stored.toUtf8();
  const std::size_t n = stored.byteLength();
  const KESValue* old = nullptr;
  bool flat = false;
  if (!kd::hasDot(bytes, n)) {
    old = KESDictionaryAccess::findExact(d, bytes, n, false);
  } else {
    const kd::KeyPlace place = KESDictionaryAccess::locate(d, stored, false);
    if (place.holder != nullptr) {
      old = place.value;
    } else {
      flat = true;
      old = KESDictionaryAccess::findExact(d, bytes, n, false);
    }
  }
  if (old != nullptr) keyRepeated(*old);
  if (flat) add(eLossFlatKeyStored, itemBytes);
}

void kd::ReadRecorder::keepExcerpt() noexcept {
  if (itemBytes == kept) return;
  itemByteCount = std::min(itemByteCount, sizeof kept);
  std::memcpy(kept, itemBytes, itemByteCount);
  itemBytes = kept;
}

void kd::ReadRecorder::escapesLost(const char* escaped, bool keptPayload) {
  if (keptPayload && losses.zeroByte != kesbase_text::EscapeLosses::kNone) {
    add(eLossZeroByte, escaped + losses.zeroByte);
  }
  if (losses.badEscape != kesbase_text::EscapeLosses::kNone) {
    add(eLossBadEscape, escaped + losses.badEscape);
  }
  losses = kesbase_text::EscapeLosses();
}

void kd::ReadRecorder::flagRead(const char* valueText, const char* payload,
                                std::size_t payloadBytes) {
  const auto is = [&](const char* word, std::size_t n) {
    return payloadBytes == n && std::memcmp(payload, word, n) == 0;
  };
  if (!is("true", 4) && !is("false", 5)) add(eLossBadPayload, valueText).detail = TStr("false");
}

void kd::ReadRecorder::longRead(const char* valueText, std::int32_t n) {
  if (!parsed) add(eLossBadPayload, valueText).detail = TStr::number(n, 10);
  parsed = true;
}

void kd::ReadRecorder::doubleRead(const char* valueText, double x) {
  if (!parsed) add(eLossBadPayload, valueText).detail = TStr::number(x, 'g', 6);
  parsed = true;
}

void kd::ReadRecorder::unreadable(const char* valueText) {
  const char first = valueText[0];
  if (first == kd::kindLetter(eValueNull) || first == kd::kindLetter(eValueEmpty) ||
      first == kd::kindLetter(eValuePointer)) {
    add(eLossNoKindValue, valueText).detail =
        noKindName(static_cast<eValueType>(first - kd::kindLetter(eValueNull)));
  } else {
    add(eLossUnknownKind, valueText);
  }
}

void kd::ReadRecorder::nestingCut(const char* valueText) { add(eLossNestingCut, valueText); }

// ---- the writer ---------------------------------------------------------------------------

template <class Report>
void kd::writeValueText(kesbase_text::TextWriter& out, const KESValue& value, Report& report) {
  const eValueType kind = value.type();
  switch (kind) {
    case eValueBool: {
      static constexpr char kTrue[] = {kindLetter(eValueBool), 't', 'r', 'u', 'e'};
      static constexpr char kFalse[] = {kindLetter(eValueBool), 'f', 'a', 'l', 's', 'e'};
      if (value.asBool()) {
        out.put(kTrue, sizeof kTrue, true);
      } else {
        out.put(kFalse, sizeof kFalse, true);
      }
      return;
    }
    case eValueLong: {
      // Digits and '-' are plain characters: the number needs no escaping.
      char* p = out.room(12);
      *p = kindLetter(kind);
      out.advance(std::to_chars(p + 1, p + 12, value.asLong()).ptr);
      return;
    }
    case eValueDouble: {
      // The text of TStr::number(value, 'g', 6), made in place: six significant digits need at
      // most 13 characters ("-1.23457e+308").
      char text[32];
      const double x = value.asDouble();
      const auto end =
          std::to_chars(text, text + sizeof text, x, std::chars_format::general, 6).ptr;
      const auto size = static_cast<std::size_t>(end - text);
      report.doubleWritten(text, size, x);
      out.put(kindLetter(kind));
      out.putEscaped(text, size);
      return;
    }
    case eValueString:
    case eValueStringList: {
      const TStr& text = KESValueAccess::text(value);
      if (kind == eValueString) report.stringWritten(text);
      out.put(kindLetter(kind));
      out.putEscaped(text.toUtf8(), text.byteLength());
      return;
    }
    case eValueDictionary: {
      const KESDictionary* d = value.asDictionary();
      if (d == nullptr) {
        report.nullDictionary();
        out.put(kindLetter(kind));
        return;
      }
      if (const WriteRefusal why = kd::mayWriteDictionary(d); why != WriteRefusal::kNone) {
        report.refused(why);
        out.put(kindLetter(eValueNull));  // read back as a null value, with a report
        return;
      }
      out.put(kindLetter(kind));
      const TStr line = kd::writeLine(*d, report.nested());
      out.putEscaped(line.toUtf8(), line.byteLength());
      return;
    }
    default:  // null, empty and pointer values carry no payload
      report.noKindValue(kind);
      out.put(kindLetter(kind));
      return;
  }
}

namespace {

/// A value text's payload, decoded: `text` and `size`, and whether those bytes are the reader's
/// own (a nested line in them may be decoded over itself). `owned` holds them when they are a
/// string of their own; otherwise they are in the caller's stack buffer or the line itself.
struct Payload {
  const char* text;
  std::size_t size;
  bool writable;
  TStr owned;
};

constexpr std::size_t kLocalPayload = 128;

/// The first half of reading a value text: the payload, decoded before the letter is acted on,
/// so a bad escape is reported whatever the letter. Most payloads are short: they are decoded
/// on the stack (`local`) and become a string of their own only where the value keeps one. A
/// long one is decoded over itself when the bytes are the reader's own (inside a nested line
/// already decoded), else into one new buffer, in which every line nested deeper is decoded
/// over itself in turn: reading a line of any depth needs one buffer of its length, not one per
/// level. A payload the value does not keep (`kept` false) is looked at only for its report.
/// A payload of no escape and no zero byte (numbers, flags, words) needs no decoding at all.
Payload decodePayload(const char* escaped, std::size_t escapedBytes, bool kept, bool writable,
                      char (&local)[kLocalPayload], kesbase_text::EscapeLosses* losses) {
  // No escape and no zero byte: the payload decodes to itself and is read where it stands.
  if (kesbase_text::decodesToItself(escaped, escapedBytes)) {
    return Payload{escaped, escapedBytes, writable, TStr()};
  }
  Payload p{local, 0, false, TStr()};
  if (escapedBytes <= kLocalPayload) {
    bool ascii = false;
    p.size = kesbase_text::unescapeInto(local, escaped, escapedBytes, &ascii, losses);
  } else if (!kept) {
    const std::size_t good = kesbase_text::checkEscapes(escaped, escapedBytes);
    if (losses != nullptr && good < escapedBytes) losses->badEscape = good;
  } else if (writable) {
    const std::size_t good = kesbase_text::checkEscapes(escaped, escapedBytes);
    if (losses != nullptr && good < escapedBytes) losses->badEscape = good;
    bool ascii = false;
    p.text = escaped;
    p.size = kesbase_text::unescapeInPlace(const_cast<char*>(escaped), good, &ascii, losses);
    p.writable = true;
  } else {
    p.owned = kesbase_text::unescapeBytes(escaped, escapedBytes, losses);
    p.text = p.owned.toUtf8();
    p.size = p.owned.byteLength();
    p.writable = true;  // `owned` is this reader's own
  }
  return p;
}

/// The second half: the value the letter makes of the decoded payload, made in `result`, which
/// is null. `letter` is 0 for a value text the value does not keep (no readable kind, or nested
/// too deep); `valueText` is the whole value text, for the reports. Numbers are read from the
/// payload's bytes by the rules of TStr::toLong and TStr::toDouble, with no string made.
template <class Report>
void valueInto(KESValue& result, char letter, bool tooDeep, Payload& payload, const char* valueText,
               std::size_t valueTextBytes, Report& report) {
  switch (letter) {
    case kd::kindLetter(eValueBool): {
      KESValueAccess::adoptFlag(result,
                                payload.size == 4 && std::memcmp(payload.text, "true", 4) == 0);
      report.flagRead(valueText, payload.text, payload.size);
      break;
    }
    case kd::kindLetter(eValueLong): {
      const std::int32_t n = wexautil::internal::textToLong(
          payload.text, payload.text + payload.size, 10, report.verdict());
      KESValueAccess::adoptInteger(result, n);
      report.longRead(valueText, n);
      break;
    }
    case kd::kindLetter(eValueDouble): {
      const double x = wexautil::internal::textToDouble(payload.text, payload.text + payload.size,
                                                        report.verdict());
      KESValueAccess::adoptReal(result, x);
      report.doubleRead(valueText, x);
      break;
    }
    case kd::kindLetter(eValueString):
      KESValueAccess::adoptText(result, eValueString, payload.text, payload.size);
      break;
    case kd::kindLetter(eValueStringList):
      KESValueAccess::adoptText(result, eValueStringList, payload.text, payload.size);
      break;
    case kd::kindLetter(eValueDictionary):
      // The value takes over the new dictionary's only reference.
      KESValueAccess::adoptDictionary(result,
                                      kd::readLine(payload.text, payload.size, payload.writable,
                                                   report.nestedLine(payload.text)));
      break;
    default: {
      const TStr whole(valueText, valueTextBytes);
      if (tooDeep) {
        KESBase::logError(
            TStr("Dictionary value nested deeper than %1 levels read as a null "
                 "value: %2")
                .arg(TStr::number(static_cast<std::int32_t>(kd::kMaxNesting), 10), whole));
        report.nestingCut(valueText);
      } else {
        KESBase::logError(TStr("could not unmarshal data value %1").arg(whole));
        report.unreadable(valueText);
      }
      break;
    }
  }
}

}  // namespace

template <class Report>
void kd::readValueInto(KESValue& result, const char* bytes, std::size_t byteCount, bool writable,
                       Report& report) {
  if (byteCount == 0) return;
  const std::size_t letterBytes = wexautil::internal::charSize(bytes, bytes + byteCount);
  const char* escaped = bytes + letterBytes;
  const std::size_t escapedBytes = byteCount - letterBytes;
  const char letter = letterBytes == 1 ? bytes[0] : '\0';
  // A value of no readable kind, and a dictionary nested too deep, are read as null and
  // reported with their whole text; their payload is looked at only for its escape report.
  const bool tooDeep = letter == kindLetter(eValueDictionary) && kd::readDepth() >= kMaxNesting;
  const bool readable = letter == kindLetter(eValueBool) || letter == kindLetter(eValueLong) ||
                        letter == kindLetter(eValueDouble) || letter == kindLetter(eValueString) ||
                        letter == kindLetter(eValueDictionary) ||
                        letter == kindLetter(eValueStringList);
  const bool kept = readable && !tooDeep;
  // Decoding over the item loses its bytes: a report keeps its excerpt first.
  if (kept && writable && escapedBytes > kLocalPayload) report.keepExcerpt();
  char local[kLocalPayload];
  Payload payload =
      decodePayload(escaped, escapedBytes, kept, writable, local, report.escapeLosses());
  // A payload decoded into a string of its own may lie inside that string (a short text is held
  // in the object), which was moved on the way out: its bytes are taken where it now is.
  if (!payload.owned.isNull()) payload.text = payload.owned.toUtf8();
  report.escapesLost(escaped, kept);
  valueInto(result, kept ? letter : '\0', tooDeep, payload, bytes, byteCount, report);
}

TStr KESValue::marshal() const {
  TStr out;
  kesbase_text::TextWriter writer(out);
  kd::NoWriteReport none;
  kd::writeValueText(writer, *this, none);
  writer.finish();
  return out;
}

TStr KESValue::marshal(KESTextReport& report) const {
  TStr out;
  kesbase_text::TextWriter writer(out);
  kd::WriteRecorder here(report);
  kd::writeValueText(writer, *this, here);
  writer.finish();
  return out;
}

KESValue KESValue::unmarshal(const TStr& text) {
  KESValue result;
  kd::NoReadReport none;
  kd::readValueInto(result, text.toUtf8(), text.byteLength(), false, none);
  return result;
}

KESValue KESValue::unmarshal(const TStr& text, KESTextReport& report) {
  KESValue result;
  kd::ReadRecorder here(report, text.toUtf8(), text.byteLength());
  kd::readValueInto(result, text.toUtf8(), text.byteLength(), false, here);
  return result;
}

template void kd::writeValueText(kesbase_text::TextWriter&, const KESValue&, NoWriteReport&);
template void kd::writeValueText(kesbase_text::TextWriter&, const KESValue&, WriteRecorder&);
template void kd::readValueInto(KESValue&, const char*, std::size_t, bool, NoReadReport&);
template void kd::readValueInto(KESValue&, const char*, std::size_t, bool, ReadRecorder&);

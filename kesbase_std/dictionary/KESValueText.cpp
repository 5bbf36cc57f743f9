// SPDX-License-Identifier: MIT
// The value text: one kind letter ('a' plus the kind's number) and the escaped text conversion
// of the value. Writers escape straight into the line they build; readers decode fields in
// place. The report overloads walk the same code with a WriteReport / ReadReport beside it,
// which adds an entry where a value will not read back as it is, or was read otherwise than
// written; the plain calls pass none and take no other branch.
#include "kesbase_std/dictionary/KESValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/dictionary/DictionaryAccessInternal.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/internal/TextForm.h"
#include "kesbase_std/dictionary/internal/TextState.h"
#include "kesbase_std/text/EscapeInternal.h"
#include "kesbase_std/text/TextReportInternal.h"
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

KESTextReport::Entry& kd::WriteReport::add(eTextLoss loss, const TStr& written) const {
  KESTextReport::Entry& e = kesbase_text::TextReportAccess::add(*report, loss, item, offset);
  std::vector<const TStr*> keys;  // innermost first
  for (const WriteReport* r = outer; r != nullptr; r = r->outer) {
    if (r->key != nullptr) keys.push_back(r->key);
  }
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) e.path.append(**k);
  if (key != nullptr) e.key = *key;
  e.excerpt = kesbase_text::excerpt(written.toUtf8(), written.byteLength());
  return e;
}

KESTextReport::Entry& kd::ReadReport::add(eTextLoss loss, const char* at,
                                          std::int32_t position) const {
  KESTextReport::Entry& e = kesbase_text::TextReportAccess::add(
      *report, loss, item, static_cast<std::size_t>(at - line), position);
  std::vector<const ReadReport*> lines;  // innermost first
  for (const ReadReport* r = outer; r != nullptr; r = r->outer) {
    if (r->key != nullptr) lines.push_back(r);
  }
  for (auto r = lines.rbegin(); r != lines.rend(); ++r)
    e.path.append(TStr((*r)->key, (*r)->keyBytes));
  if (key != nullptr) e.key = TStr(key, keyBytes);
  e.excerpt = kesbase_text::excerpt(itemBytes, itemByteCount);
  return e;
}

template <bool kReport>
void kd::writeValueText(kesbase_text::TextWriter& out, const KESValue& value,
                        const WriteReport* report) {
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
      if (kReport && !readsBackAs(text, size, x)) {
        char exact[32];
        const auto exactEnd = std::to_chars(exact, exact + sizeof exact, x).ptr;
        report->add(eLossDoubleRounded, TStr(text, size)).detail =
            TStr(exact, static_cast<std::size_t>(exactEnd - exact));
      }
      out.put(kindLetter(kind));
      out.putEscaped(text, size);
      return;
    }
    case eValueString:
    case eValueStringList: {
      const TStr& text = KESValueAccess::text(value);
      if (kReport && kind == eValueString) {
        if (const void* zero = std::memchr(text.toUtf8(), 0, text.byteLength())) {
          const auto at = static_cast<std::size_t>(static_cast<const char*>(zero) - text.toUtf8());
          report->add(eLossZeroByte, text).detail =
              TStr("cut at byte %1 of the string").arg(static_cast<std::int32_t>(at));
        }
      }
      out.put(kindLetter(kind));
      out.putEscaped(text.toUtf8(), text.byteLength());
      return;
    }
    case eValueDictionary: {
      const KESDictionary* d = value.asDictionary();
      if (d != nullptr && !kd::mayWriteDictionary(d, report)) {
        out.put(kindLetter(eValueNull));  // read back as a null value, with a report
        return;
      }
      if (kReport && d == nullptr) {
        report->add(eLossNullDictionary, letterText(kind));
      }
      out.put(kindLetter(kind));
      if (d != nullptr) {
        const TStr line = kReport ? kd::writeLine<true>(*d, report->report, report) : d->marshal();
        out.putEscaped(line.toUtf8(), line.byteLength());
      }
      return;
    }
    default:  // null, empty and pointer values carry no payload
      if (kReport) {
        report->add(eLossNoKindValue, letterText(kind)).detail = noKindName(kind);
      }
      out.put(kindLetter(kind));
      return;
  }
}

void kd::appendValueText(TStr& out, const KESValue& value, const WriteReport* report) {
  kesbase_text::TextWriter writer(out);
  if (report != nullptr) {
    writeValueText<true>(writer, value, report);
  } else {
    writeValueText<false>(writer, value);
  }
  writer.finish();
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

  TStr take() { return owned.isNull() ? TStr(text, size) : std::move(owned); }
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
template <bool kReport>
void valueInto(KESValue& result, char letter, bool tooDeep, Payload& payload, const char* valueText,
               std::size_t valueTextBytes, const kd::ReadReport* report) {
  switch (letter) {
    case kd::kindLetter(eValueBool): {
      const bool yes = payload.size == 4 && std::memcmp(payload.text, "true", 4) == 0;
      KESValueAccess::adoptFlag(result, yes);
      if (kReport && !yes && !(payload.size == 5 && std::memcmp(payload.text, "false", 5) == 0)) {
        report->add(eLossBadPayload, valueText).detail = TStr("false");
      }
      break;
    }
    case kd::kindLetter(eValueLong): {
      bool ok = false;
      const std::int32_t n = wexautil::internal::textToLong(
          payload.text, payload.text + payload.size, 10, kReport ? &ok : nullptr);
      KESValueAccess::adoptInteger(result, n);
      if (kReport && !ok) report->add(eLossBadPayload, valueText).detail = TStr::number(n, 10);
      break;
    }
    case kd::kindLetter(eValueDouble): {
      bool ok = false;
      const double x = wexautil::internal::textToDouble(payload.text, payload.text + payload.size,
                                                        kReport ? &ok : nullptr);
      KESValueAccess::adoptReal(result, x);
      if (kReport && !ok) {
        report->add(eLossBadPayload, valueText).detail = TStr::number(x, 'g', 6);
      }
      break;
    }
    case kd::kindLetter(eValueString):
      KESValueAccess::adoptText(result, eValueString, payload.take());
      break;
    case kd::kindLetter(eValueStringList):
      KESValueAccess::adoptText(result, eValueStringList, payload.take());
      break;
    case kd::kindLetter(eValueDictionary):
      // The value takes over the new dictionary's only reference.
      KESValueAccess::adoptDictionary(
          result, kd::readLine<kReport>(payload.text, payload.size, payload.writable,
                                        kReport ? report->report : nullptr, report));
      break;
    default: {
      const TStr whole(valueText, valueTextBytes);
      if (tooDeep) {
        KESBase::logError(
            TStr("Dictionary value nested deeper than %1 levels read as a null "
                 "value: %2")
                .arg(TStr::number(static_cast<std::int32_t>(kd::kMaxNesting), 10), whole));
        if (kReport) report->add(eLossNestingCut, valueText);
      } else {
        KESBase::logError(TStr("could not unmarshal data value %1").arg(whole));
        if (kReport) {
          const char first = valueText[0];
          if (first == kd::kindLetter(eValueNull) || first == kd::kindLetter(eValueEmpty) ||
              first == kd::kindLetter(eValuePointer)) {
            report->add(eLossNoKindValue, valueText).detail =
                noKindName(static_cast<eValueType>(first - kd::kindLetter(eValueNull)));
          } else {
            report->add(eLossUnknownKind, valueText);
          }
        }
      }
      break;
    }
  }
}

}  // namespace

template <bool kReport>
KESValue kd::readValueText(const char* bytes, std::size_t byteCount, bool writable,
                           const ReadReport* report) {
  KESValue result;
  readValueInto<kReport>(result, bytes, byteCount, writable, report);
  return result;
}

template <bool kReport>
void kd::readValueInto(KESValue& result, const char* bytes, std::size_t byteCount, bool writable,
                       const ReadReport* report) {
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
  bool decodeOver = writable;
  if (kReport && (letter == kindLetter(eValueLong) || letter == kindLetter(eValueDouble) ||
                  letter == kindLetter(eValueBool))) {
    decodeOver =
        false;  // a payload that may yet be reported keeps the item's bytes for its excerpt
  }
  // Decoding over the item loses its bytes: its excerpt is kept first (a long payload only).
  char itemCopy[KESTextReport::kExcerptBytes + 4];
  ReadReport shown{};
  if (kReport && kept && decodeOver && escapedBytes > kLocalPayload) {
    shown = *report;
    shown.itemByteCount = std::min(report->itemByteCount, sizeof itemCopy);
    std::memcpy(itemCopy, report->itemBytes, shown.itemByteCount);
    shown.itemBytes = itemCopy;
    report = &shown;
  }
  kesbase_text::EscapeLosses losses;
  char local[kLocalPayload];
  Payload payload =
      decodePayload(escaped, escapedBytes, kept, decodeOver, local, kReport ? &losses : nullptr);
  // A payload decoded into a string of its own may lie inside that string (a short text is held
  // in the object), which was moved on the way out: its bytes are taken where it now is.
  if (!payload.owned.isNull()) payload.text = payload.owned.toUtf8();
  if (kReport) {
    if (kept && losses.zeroByte != kesbase_text::EscapeLosses::kNone) {
      report->add(eLossZeroByte, escaped + losses.zeroByte);
    }
    if (losses.badEscape != kesbase_text::EscapeLosses::kNone) {
      report->add(eLossBadEscape, escaped + losses.badEscape);
    }
  }
  valueInto<kReport>(result, kept ? letter : '\0', tooDeep, payload, bytes, byteCount, report);
}

TStr KESValue::marshal() const {
  TStr out;
  kd::appendValueText(out, *this);
  return out;
}

TStr KESValue::marshal(KESTextReport& report) const {
  const kd::WriteReport here{&report, nullptr, nullptr, 0, 0};
  TStr out;
  kd::appendValueText(out, *this, &here);
  return out;
}

KESValue KESValue::unmarshal(const TStr& text) {
  return kd::readValueText(text.toUtf8(), text.byteLength());
}

KESValue KESValue::unmarshal(const TStr& text, KESTextReport& report) {
  const kd::ReadReport here{&report,       nullptr,           text.toUtf8(), 0,
                            text.toUtf8(), text.byteLength(), nullptr,       0};
  return kd::readValueText<true>(text.toUtf8(), text.byteLength(), false, &here);
}

template void kd::writeValueText<false>(kesbase_text::TextWriter&, const KESValue&,
                                        const WriteReport*);
template void kd::writeValueText<true>(kesbase_text::TextWriter&, const KESValue&,
                                       const WriteReport*);
template KESValue kd::readValueText<false>(const char*, std::size_t, bool, const ReadReport*);
template KESValue kd::readValueText<true>(const char*, std::size_t, bool, const ReadReport*);
template void kd::readValueInto<false>(KESValue&, const char*, std::size_t, bool,
                                       const ReadReport*);
template void kd::readValueInto<true>(KESValue&, const char*, std::size_t, bool, const ReadReport*);

// The value text: one kind letter ('a' plus the kind's number) and the escaped text conversion
// of the value. Writers escape straight into the line they build; readers decode fields in
// place.
#include <charconv>
#include <cstring>
#include <utility>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/dictionary/DictionaryAccessInternal.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/dictionary/internal/TextForm.h"
#include "kesbase_std/dictionary/internal/TextState.h"
#include "kesbase_std/text/EscapeInternal.h"
#include "wexautil/internal/Utf8.h"

using kesbase_dictionary::KESValueAccess;

namespace kd = kesbase_dictionary;

void kd::writeValueText(kesbase_text::TextWriter& out, const KESValue& value) {
  const eValueType kind = value.type();
  switch (kind) {
    case eValueBool:
      if (value.asBool()) {
        out.put("ctrue", 5, true);
      } else {
        out.put("cfalse", 6, true);
      }
      return;
    case eValueLong: {
      // Digits and '-' are plain characters: the number needs no escaping.
      char* p = out.room(12);
      *p = 'd';
      out.advance(std::to_chars(p + 1, p + 12, value.asLong()).ptr);
      return;
    }
    case eValueDouble: {
      // The text of TStr::number(value, 'g', 6), made in place: six significant digits need at
      // most 13 characters ("-1.23457e+308").
      char text[32];
      const auto end =
          std::to_chars(text, text + sizeof text, value.asDouble(), std::chars_format::general, 6)
              .ptr;
      out.put('e');
      out.putEscaped(text, static_cast<std::size_t>(end - text));
      return;
    }
    case eValueString:
    case eValueStringList: {
      out.put(static_cast<char>('a' + kind));
      const TStr& text = KESValueAccess::text(value);
      out.putEscaped(text.toUtf8(), text.byteLength());
      return;
    }
    case eValueDictionary: {
      const KESDictionary* d = value.asDictionary();
      if (d != nullptr && !kd::mayWriteDictionary(d)) {
        out.put('a');  // read back as a null value, with a report
        return;
      }
      out.put('i');
      if (d != nullptr) {
        const TStr line = d->marshal();
        out.putEscaped(line.toUtf8(), line.byteLength());
      }
      return;
    }
    default:  // null, empty and pointer values carry no payload
      out.put(static_cast<char>('a' + kind));
      return;
  }
}

void kd::appendValueText(TStr& out, const KESValue& value) {
  kesbase_text::TextWriter writer(out);
  writeValueText(writer, value);
  writer.finish();
}

KESValue kd::readValueText(const char* bytes, std::size_t byteCount, bool writable) {
  KESValue result;
  if (byteCount == 0) return result;
  const std::size_t letterBytes = wexautil::internal::charSize(bytes, bytes + byteCount);
  const char* escaped = bytes + letterBytes;
  const std::size_t escapedBytes = byteCount - letterBytes;
  const char letter = letterBytes == 1 ? bytes[0] : '\0';
  // A value of no readable kind, and a dictionary nested too deep, are read as null and
  // reported with their whole text; their payload is looked at only for its escape report.
  const bool tooDeep = letter == 'i' && kd::readDepth() >= kd::kMaxNesting;
  const bool readable = letter == 'c' || letter == 'd' || letter == 'e' || letter == 'h' ||
                        letter == 'i' || letter == 'j';
  const bool kept = readable && !tooDeep;
  // The payload is decoded before the letter is acted on, so a bad escape is reported whatever
  // the letter. Most payloads are short: they are decoded on the stack and become a string of
  // their own only where the value keeps one. A long one is decoded over itself when the bytes
  // are the reader's own (inside a nested line already decoded), else into one new buffer, in
  // which every line nested deeper is decoded over itself in turn: reading a line of any depth
  // needs one buffer of its length, not one per level.
  char local[128];
  TStr decoded;
  const char* text = local;
  std::size_t size = 0;
  bool textWritable = false;
  if (escapedBytes <= sizeof local) {
    bool ascii = false;
    size = kesbase_text::unescapeInto(local, escaped, escapedBytes, &ascii);
  } else if (!kept) {
    kesbase_text::checkEscapes(escaped, escapedBytes);
  } else if (writable) {
    const std::size_t good = kesbase_text::checkEscapes(escaped, escapedBytes);
    bool ascii = false;
    text = escaped;
    size = kesbase_text::unescapeInPlace(const_cast<char*>(escaped), good, &ascii);
    textWritable = true;
  } else {
    decoded = kesbase_text::unescapeBytes(escaped, escapedBytes);
    text = decoded.toUtf8();
    size = decoded.byteLength();
    textWritable = true;  // `decoded` is this reader's own
  }
  const auto payload = [&]() -> TStr {
    return decoded.isNull() ? TStr(text, size) : std::move(decoded);
  };
  switch (kept ? letter : '\0') {
    case 'c':
      result.set(size == 4 && std::memcmp(text, "true", 4) == 0);
      break;
    case 'd':
      result.set(payload().toLong(nullptr, 10));
      break;
    case 'e':
      result.set(payload().toDouble(nullptr));
      break;
    case 'h':
      KESValueAccess::adoptText(result, eValueString, payload());
      break;
    case 'j':
      KESValueAccess::adoptText(result, eValueStringList, payload());
      break;
    case 'i':
      // The value takes over the new dictionary's only reference.
      KESValueAccess::adoptDictionary(result, kd::readLine(text, size, textWritable));
      break;
    default:
      if (tooDeep) {
        KESBase::logError(
            TStr("Dictionary value nested deeper than 128 levels read as a null value: %1")
                .arg(TStr(bytes, byteCount)));
      } else {
        KESBase::logError(TStr("could not unmarshal data value %1").arg(TStr(bytes, byteCount)));
      }
      break;
  }
  return result;
}

TStr KESValue::marshal() const {
  TStr out;
  kd::appendValueText(out, *this);
  return out;
}

KESValue KESValue::unmarshal(const TStr& text) {
  return kd::readValueText(text.toUtf8(), text.byteLength());
}

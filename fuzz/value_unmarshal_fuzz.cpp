// SPDX-License-Identifier: MIT
// Fuzz target of KESValue::unmarshal and KESValue::marshal. The value read must be of a kind
// the text form reads, follow its letter (a string or list value holds the unescaped payload, a
// bool is "true" exactly), and writing and reading must settle: the text written from the value
// read again gives the same text, and for kinds other than doubles and dictionaries the first
// text written already reads back as an equal value.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/text/StringEscaping.h"
#include "tests/support/DebugCapture.h"

namespace {

bool readableKind(eValueType kind) {
  switch (kind) {
    case eValueNull:
    case eValueBool:
    case eValueLong:
    case eValueDouble:
    case eValueString:
    case eValueDictionary:
    case eValueStringList:
      return true;
    default:
      return false;
  }
}

void checkValueText(const TStr& text) {
  FUZZ_CHECK(text.byteLength() >= 1, "a value text has its kind letter");
  const char letter = text.toUtf8()[0];
  FUZZ_CHECK(letter >= 'a' && letter <= 'j' && letter != 'f', "the letter names a kind");
  FUZZ_CHECK(kesfuzz::isEscapedText(text.toUtf8() + 1, text.byteLength() - 1),
             "the payload is escaped text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kesbase_test::DebugCapture counter(kesbase_test::DebugCapture::kCountOnly);
  const TStr input = kesfuzz::bytesToStr(data, size);
  const KESValue value = KESValue::unmarshal(input);
  FUZZ_CHECK(readableKind(value.type()), "only readable kinds come out of the reader");
  if (size == 0) {
    FUZZ_CHECK(value.isNull() && counter.count() == 0, "an empty text is a null value, silently");
    return 0;
  }
  const TStr payload = unmarshalString(kesfuzz::bytesToStr(data + 1, size - 1));
  switch (data[0]) {
    case 'c':
      FUZZ_CHECK(value.type() == eValueBool && value.asBool() == (payload == "true"), "bool");
      break;
    case 'd':
      FUZZ_CHECK(value.type() == eValueLong && value.asLong() == payload.toLong(nullptr, 10),
                 "long");
      break;
    case 'h':
      FUZZ_CHECK(value.type() == eValueString && kesfuzz::sameBytes(value.asString(), payload),
                 "a string value holds the payload");
      break;
    case 'j':
      FUZZ_CHECK(value.type() == eValueStringList && kesfuzz::sameBytes(value.asString(), payload),
                 "a list value keeps the payload as its text");
      break;
    case 'e':
      FUZZ_CHECK(value.type() == eValueDouble, "double");
      break;
    case 'i':
      FUZZ_CHECK(value.type() == eValueDictionary || value.isNull(),
                 "dictionary or, too deep, null");
      break;
    default:
      FUZZ_CHECK(value.isNull() && counter.count() >= 1, "other letters: null, reported");
  }

  const TStr first = value.marshal();
  checkValueText(first);
  const KESValue again = KESValue::unmarshal(first);
  const TStr second = again.marshal();
  checkValueText(second);
  const TStr third = KESValue::unmarshal(second).marshal();
  if (!kesfuzz::sameBytes(second, third)) kesfuzz::printLines(first, second, third);
  FUZZ_CHECK(kesfuzz::sameBytes(second, third), "writing and reading settle");
  if (value.type() != eValueDouble && value.type() != eValueDictionary) {
    FUZZ_CHECK(again == value && kesfuzz::sameBytes(first, second),
               "a value of this kind survives its first round trip");
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// Fuzz target of unmarshalStringList and marshalStringList. The reader is checked against the
// shape rules of the list text (a malformed text reads as one element, the text itself; a
// well-formed one as its decoded fields), and two round trips must hold: the list read from the
// input, and a list cut from the input at line feeds, each written and read back equal (elements
// up to their first zero byte).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "kesbase_std/text/StringEscaping.h"
#include "kesbase_std/text/StringListEncoding.h"
#include "tests/support/DebugCapture.h"

namespace {

// The fields of a well-formed list text, or false when the text must fall back.
bool referenceFields(const char* s, std::size_t n, TList<TStr>& fields) {
  if (n == 0 || s[0] != '#') return false;
  const void* colonHit = std::memchr(s, ':', n);
  if (colonHit == nullptr) return false;
  const auto colon = static_cast<std::size_t>(static_cast<const char*>(colonHit) - s);
  bool ok = false;
  const std::int32_t count = TStr(s + 1, colon - 1).toLong(&ok, 10);
  if (!ok) return false;
  const char* body = s + colon + 1;
  const std::size_t bodyBytes = n - colon - 1;
  if (count == 0) return bodyBytes == 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bodyBytes; ++i) {
    if (i == bodyBytes || body[i] == ',') {
      fields.push(TStr(body + start, i - start));
      start = i + 1;
    }
  }
  return fields.count() == count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TStr input = kesfuzz::bytesToStr(data, size);
  const TList<TStr> list = unmarshalStringList(input);
  TList<TStr> fields;
  if (size == 0) {
    FUZZ_CHECK(list.count() == 0, "an empty text is an empty list");
  } else if (!referenceFields(input.toUtf8(), size, fields)) {
    FUZZ_CHECK(list.count() == 1 && kesfuzz::sameBytes(list.at(0), input),
               "a malformed list text reads as one element, the text itself");
  } else {
    FUZZ_CHECK(list.count() == fields.count(), "one element per field");
    for (int i = 0; i < fields.count(); ++i) {
      FUZZ_CHECK(kesfuzz::sameBytes(list.at(i), unmarshalString(fields.at(i))),
                 "each element is its field, unescaped");
    }
  }

  kesbase_test::DebugCapture counter(kesbase_test::DebugCapture::kCountOnly);
  const TStr text = marshalStringList(list);
  FUZZ_CHECK(text.byteLength() >= 3 && text.toUtf8()[0] == '#', "a list text starts with #");
  FUZZ_CHECK(kesfuzz::listsMatch(list, unmarshalStringList(text)),
             "the list read from the input survives a round trip");

  TList<TStr> cut;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      cut.push(kesfuzz::bytesToStr(data + start, i - start));
      start = i + 1;
    }
  }
  FUZZ_CHECK(kesfuzz::listsMatch(cut, unmarshalStringList(marshalStringList(cut))),
             "a list of any elements survives a round trip");
  FUZZ_CHECK(counter.count() == 0, "written list texts read back without a report");
  return 0;
}

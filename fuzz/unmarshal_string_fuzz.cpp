// SPDX-License-Identifier: MIT
// Fuzz target of unmarshalString and marshalString. The reader is compared with a plain
// decoder written from the contract (same bytes, a report exactly when decoding stopped at a bad
// escape); the writer must give escaped text only, at most three bytes per input byte, that
// reads back as the input up to its first zero byte, without a report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "kesbase_std/text/StringEscaping.h"
#include "tests/support/DebugCapture.h"

namespace {

int hexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Decoded {
  std::string bytes;
  bool reported = false;
};

// The contract, one byte at a time: "!" takes the next two bytes (or the one left) as
// hexadecimal digits; none, or a non-digit, stops with a report; a decoded zero ends the text
// but not the walk.
Decoded referenceDecode(const std::uint8_t* in, std::size_t n) {
  Decoded out;
  bool ended = false;
  for (std::size_t i = 0; i < n;) {
    std::uint8_t c = in[i];
    if (c == '!') {
      const std::size_t digits = n - i - 1 >= 2 ? 2 : n - i - 1;
      int value = digits == 0 ? -1 : 0;
      for (std::size_t k = 1; k <= digits && value >= 0; ++k) {
        const int d = hexDigit(in[i + k]);
        value = d < 0 ? -1 : value * 16 + d;
      }
      if (value < 0) {
        out.reported = true;
        break;
      }
      c = static_cast<std::uint8_t>(value);
      i += 1 + digits;
    } else {
      ++i;
    }
    if (c == 0) ended = true;
    if (!ended) out.bytes.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TStr input = kesfuzz::bytesToStr(data, size);
  {
    kesbase_test::DebugCapture counter(kesbase_test::DebugCapture::kCountOnly);
    const TStr decoded = unmarshalString(input);
    const Decoded expected = referenceDecode(data, size);
    FUZZ_CHECK(kesfuzz::sameBytes(decoded, TStr(expected.bytes.data(), expected.bytes.size())),
               "unmarshalString differs from the plain decoder");
    FUZZ_CHECK(counter.count() == (expected.reported ? 1u : 0u),
               "a report exactly when decoding stopped at a bad escape");
    FUZZ_CHECK(decoded.byteLength() <= size, "decoded text longer than its input");
  }
  {
    kesbase_test::DebugCapture counter(kesbase_test::DebugCapture::kCountOnly);
    const TStr escaped = marshalString(input);
    FUZZ_CHECK(size != 0 || escaped.isNull(), "empty input gives a null text");
    FUZZ_CHECK(kesfuzz::isEscapedText(escaped), "escaped text holds only the allowed characters");
    FUZZ_CHECK(escaped.byteLength() <= 3 * static_cast<std::uint64_t>(size),
               "escaped text at most three times the input");
    FUZZ_CHECK(kesfuzz::sameBytes(unmarshalString(escaped), kesfuzz::beforeNul(input)),
               "unmarshalString(marshalString(s)) == s up to the first zero byte");
    FUZZ_CHECK(counter.count() == 0, "escaped text reads back without a report");
  }
  return 0;
}

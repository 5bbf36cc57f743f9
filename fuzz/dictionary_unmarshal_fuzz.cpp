// SPDX-License-Identifier: MIT
// Fuzz target of KESDictionary::unmarshal and unmarshalItem. Reading the line in one call must
// give what reading its comma-separated items one by one gives; unmarshalItem must accept
// exactly the items that cut into two pieces at "="; and writing and reading settle: from the
// second line written on, each line equals the one before (reading may drop an item that
// writing then leaves empty, so the first line written may still change once). Every dictionary
// made is released to zero.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/text/StringHelpers.h"
#include "tests/support/DebugCapture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kesbase_test::DebugCapture counter(kesbase_test::DebugCapture::kCountOnly);
  const TStr input = kesfuzz::bytesToStr(data, size);
  KESDictionary* whole = KESDictionary::unmarshal(input);

  auto* byItems = new KESDictionary;
  for (const TStr& item : stringSplit(input, ",")) {
    const bool expected = stringSplit(item, "=").count() == 2;
    FUZZ_CHECK(byItems->unmarshalItem(item) == expected,
               "unmarshalItem stores exactly the items of two pieces");
  }
  const TStr first = whole->marshal();
  FUZZ_CHECK(kesfuzz::sameBytes(first, byItems->marshal()),
             "the line read whole equals the line read item by item");

  KESDictionary* read1 = KESDictionary::unmarshal(first);
  const TStr second = read1->marshal();
  KESDictionary* read2 = KESDictionary::unmarshal(second);
  const TStr third = read2->marshal();
  if (!kesfuzz::sameBytes(second, third)) kesfuzz::printLines(first, second, third);
  FUZZ_CHECK(kesfuzz::sameBytes(second, third), "writing and reading settle from the second line");

  for (KESDictionary* d : {whole, byItems, read1, read2}) {
    FUZZ_CHECK(d->release() == 0, "the reader hands over the only reference");
  }
  return 0;
}

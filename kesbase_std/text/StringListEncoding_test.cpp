// SPDX-License-Identifier: MIT
// Tests of the string-list text: the written form, round trips of lists with empty elements and
// separators inside elements, every malformed text reading as one element, and bad escapes
// inside fields.
#include "kesbase_std/text/StringListEncoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/DebugCapture.h"
#include "tests/support/TStrPrinter.h"
#include "tests/support/TextVectors.h"
#include "wexautil/TStr.h"

namespace {

using kesbase_test::DebugCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Declared before the list overload, which calls it for its elements. Taking the length from
// byteLength() keeps bytes that are not valid UTF-8 in the comparison.
std::string bytesOf(const TStr& s) { return std::string(s.toUtf8(), s.byteLength()); }

std::vector<std::string> bytesOf(const TList<TStr>& list) {
  std::vector<std::string> out;
  for (const TStr& s : list) out.push_back(bytesOf(s));
  return out;
}

TList<TStr> listOf(const std::vector<std::string>& elements) {
  TList<TStr> list;
  // The size is passed along so that the element is taken by its byte count and not up to a
  // terminator.
  for (const std::string& e : elements) list.push(TStr(e.data(), e.size()));
  return list;
}

TEST(StringListEncoding, WrittenFormAndItsReading) {
  // Must exist before the first call, since the check at the end is that neither writing nor
  // reading logged anything.
  DebugCapture capture;
  for (const auto& row : kesbase_vectors::kListRows) {
    SCOPED_TRACE(row.text);
    TList<TStr> list;
    for (int i = 0; i < row.count; ++i) list.push(row.elements[i]);
    EXPECT_EQ(bytesOf(marshalStringList(list)), row.text);
    EXPECT_THAT(bytesOf(unmarshalStringList(row.text)), ElementsAreArray(row.elements, row.count));
  }
  EXPECT_THAT(capture.messages(), IsEmpty());
}

TEST(StringListEncoding, NullAndEmptyElementsWriteAlike) {
  TList<TStr> list;
  list.push(TStr());
  list.push(TStr(""));
  // Neither element adds any bytes, so the body is the lone separator. The text cannot tell a
  // reader which of the two was null.
  EXPECT_EQ(bytesOf(marshalStringList(list)), "#2:,");
}

TEST(StringListEncoding, EmptyTextsReadAsTheEmptyList) {
  EXPECT_EQ(unmarshalStringList(TStr()).count(), 0);
  EXPECT_EQ(unmarshalStringList(TStr("")).count(), 0);
  // Unlike the two texts above, which return before the shape is looked at, this one passes the
  // shape check with zero fields. The reader's loop runs only while the field count is positive;
  // otherwise the empty body would yield one empty element.
  EXPECT_EQ(unmarshalStringList("#0:").count(), 0);
}

TEST(StringListEncoding, MalformedTextsFallBackToOneElement) {
  DebugCapture capture;
  for (const char* text : kesbase_vectors::kMalformedListTexts) {
    SCOPED_TRACE(text);
    // The fallback stores the text itself, undecoded, so the expected element equals the input
    // byte for byte.
    EXPECT_THAT(bytesOf(unmarshalStringList(text)), ElementsAre(text));
  }
  EXPECT_THAT(capture.messages(), IsEmpty()) << "the reader reports nothing of its own";
}

TEST(StringListEncoding, BadEscapeInAFieldKeepsTheLength) {
  struct Row {
    const char* text;
    std::vector<std::string> elements;
    const char* report;
  };
  // Fields are cut at the commas before they are decoded, so a bad escape ends its own field only:
  // in the second row "b!-1" gives "b", and "!41" after it still gives "A". The last row checks
  // that a "%1" inside a field reaches the message unchanged.
  const Row rows[] = {
      {"#1:a!zz", {"a"}, "Error Could not decode escape in string: a!zz (zz)"},
      {"#3:ok,b!-1,!41", {"ok", "b", "A"}, "Error Could not decode escape in string: b!-1 (-1)"},
      {"#2:!,x", {"", "x"}, "Error Could not decode escape in string: ! ()"},
      {"#2:x,%1!g", {"x", "%1"}, "Error Could not decode escape in string: %1!g (g)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // A new capture per row, so that exactly one message is expected for one bad field.
    DebugCapture capture;
    EXPECT_EQ(bytesOf(unmarshalStringList(row.text)), row.elements);
    EXPECT_THAT(capture.messages(), ElementsAre(row.report));
  }
}

TEST(StringListEncoding, ArgumentsStayUnchanged) {
  const TList<TStr> list = listOf({"a", "b c"});
  const TStr text = marshalStringList(list);
  EXPECT_THAT(bytesOf(list), ElementsAre("a", "b c"));
  const TList<TStr> back = unmarshalStringList(text);
  // The space is byte 0x20 and is written "!20"; the text is compared after the reading, to show
  // that reading left it alone.
  EXPECT_EQ(bytesOf(text), "#2:a,b!20c");
  EXPECT_THAT(bytesOf(back), ElementsAre("a", "b c"));
}

TEST(StringListEncoding, ListsRoundTrip) {
  // {} and {""} differ only in the announced count, "#0:" against "#1:". An element such as
  // "#3:x,y,z" must not read as a list of its own, and 500 commas in one element must still count
  // as one field.
  const std::vector<std::vector<std::string>> lists = {
      {},
      {""},
      {"", ""},
      {"", "a"},
      {"a", ""},
      {"a", "", "b"},
      {"", "", "", ""},
      {"a,b", "c:d", "#3:x,y,z", "!21", "%1%2"},
      {"two words", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xFF\x80"},
      {"#", ":", ","},
      {std::string(500, ',')},
  };
  DebugCapture capture;
  for (const auto& elements : lists) {
    SCOPED_TRACE(elements.size());
    const TStr text = marshalStringList(listOf(elements));
    EXPECT_EQ(bytesOf(unmarshalStringList(text)), elements) << bytesOf(text);
  }
  EXPECT_THAT(capture.messages(), IsEmpty());
}

TEST(StringListEncoding, RandomListsRoundTrip) {
  // The fixed seed repeats the same lists on each run with a given standard library, so a failing
  // round can be found again.
  std::mt19937 random(4242);
  // Characters are drawn as single bytes, so the two bytes of "\xC3\xA9" can turn up apart. Such
  // broken UTF-8, like the lone 0xFF, has to come back unchanged.
  const std::string alphabet = std::string("ab,:#!%1 .=") + "\xC3\xA9" + std::string(1, '\xFF');
  DebugCapture capture;
  int failures = 0;
  // Stops after five failures, so that a broken encoding does not flood the log.
  for (int round = 0; round < 1000 && failures < 5; ++round) {
    std::vector<std::string> elements(std::uniform_int_distribution<int>(0, 6)(random));
    for (std::string& e : elements) {
      const int length = std::uniform_int_distribution<int>(0, 5)(random);
      for (int i = 0; i < length; ++i) {
        e += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
      }
    }
    const TStr text = marshalStringList(listOf(elements));
    if (bytesOf(unmarshalStringList(text)) != elements) {
      ADD_FAILURE() << "round " << round << ": " << bytesOf(text);
      ++failures;
    }
  }
  EXPECT_THAT(capture.messages(), IsEmpty());
}

}  // namespace

namespace {

// The report overload: the list of the plain call and its logged texts, with an entry for a text
// that is no list text (which the plain call cannot tell from a one-element list) and for each
// field's loss, at its byte in the whole text.
TEST(StringListEncoding, ReportNamesMalformedTextsAndFieldLosses) {
  struct Row {
    std::string text;
    std::vector<std::string> elements;
    std::vector<std::pair<eTextLoss, std::size_t>> entries;
  };
  // Offsets count from the start of the whole text. In the last row the first field starts at byte
  // 3 and its "!" is at 4; the second starts at 8 and its "!" is at 9. The zero byte ends that
  // element, so "c" is lost.
  const std::vector<Row> rows = {
      {"", {}, {}},
      {"#0:", {}, {}},
      {"#3:a,,b", {"a", "", "b"}, {}},
      {"#1:two!20words", {"two words"}, {}},
      {"hello", {"hello"}, {{eLossNotListText, 0}}},
      {"#2:a", {"#2:a"}, {{eLossNotListText, 0}}},
      {"#x:y", {"#x:y"}, {{eLossNotListText, 0}}},
      {"#5", {"#5"}, {{eLossNotListText, 0}}},
      {"#2:a!zz,b!00c", {"a", "b"}, {{eLossBadEscape, 4}, {eLossZeroByte, 9}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const TStr text(row.text.data(), row.text.size());
    // Kept outside the block so that the first capture is gone before the second is made, and its
    // messages can still be compared.
    std::vector<std::string> plainLog;
    {
      DebugCapture capture;
      EXPECT_EQ(bytesOf(unmarshalStringList(text)), row.elements);
      plainLog = capture.messages();
    }
    DebugCapture capture;
    KESTextReport report;
    EXPECT_EQ(bytesOf(unmarshalStringList(text, report)), row.elements);
    // The reporting overload scans for losses and then calls the plain one; a scan that logged too
    // would double the messages here.
    EXPECT_EQ(capture.messages(), plainLog);
    // An assertion rather than an expectation, because the loop below indexes the report by the
    // number of expected entries.
    ASSERT_EQ(report.count(), static_cast<std::int32_t>(row.entries.size()));
    for (std::size_t i = 0; i < row.entries.size(); ++i) {
      EXPECT_EQ(report.at(static_cast<std::int32_t>(i)).loss, row.entries[i].first);
      EXPECT_EQ(report.at(static_cast<std::int32_t>(i)).offset, row.entries[i].second);
    }
  }
}

}  // namespace

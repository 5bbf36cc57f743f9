// SPDX-License-Identifier: MIT
// Tests of the string helpers: the UTF-8 and UTF-16 buffers, upper-casing, and the split–join
// family on every shape of input (leading, doubled and trailing separators, a separator of two
// characters, multi-byte separators and text).
#include "kesbase_std/text/StringHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TStrPrinter.h"
#include "tests/support/TextVectors.h"
#include "wexautil/TStr.h"
#include "wexautil/memory.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Uses the byte length, not the terminator, so an element is compared whole. A null and an empty
// string both come out as "", so tests that must tell them apart check isNull() themselves.
std::vector<std::string> bytesOf(const TList<TStr>& list) {
  std::vector<std::string> out;
  for (const TStr& s : list) out.emplace_back(s.toUtf8(), s.byteLength());
  return out;
}

std::string bytesOf(const TStr& s) { return std::string(s.toUtf8(), s.byteLength()); }

TEST(StringHelpers, Utf8BufferIsACopyOwnedByTheCaller) {
  const char* texts[] = {"", "plain", "caf\xC3\xA9 \xE2\x82\xAC",
                         "a text longer than the inline room"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const TStr s(text);
    // The buffer belongs to the caller and goes back through memory_free, as the buffers of
    // stringToUtf16 below do.
    char* buffer = stringToUtf8(s);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, text);
    // EXPECT_NE on two char pointers compares addresses, not text: the bytes are equal but must
    // lie in another place than the string's own.
    EXPECT_NE(static_cast<const char*>(buffer), s.toUtf8());
    memory_free(buffer);
  }
  // A null string still gives a real buffer holding just the terminator, so a caller can read and
  // free the result without a special case.
  char* fromNull = stringToUtf8(TStr());
  ASSERT_NE(fromNull, nullptr);
  EXPECT_STREQ(fromNull, "");
  memory_free(fromNull);
}

TEST(StringHelpers, Utf16BufferHoldsTheCodeUnits) {
  // a, é, €, U+1F600 (a surrogate pair), then the terminator.
  unsigned short* units = stringToUtf16(TStr("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  ASSERT_NE(units, nullptr);
  // Six units for ten bytes of text: one each for the first three characters, two for the last,
  // one for the terminator. U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D,
  // its lower ten 0x200 give 0xDE00.
  const std::vector<unsigned short> got(units, units + 6);
  EXPECT_THAT(got, ElementsAre(0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0));
  memory_free(units);

  unsigned short* empty = stringToUtf16(TStr(""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  memory_free(empty);
}

TEST(StringHelpers, ToUpperCopies) {
  struct Row {
    const char* text;
    const char* upper;
  };
  const Row rows[] = {
      {"abc xyz", "ABC XYZ"},
      {"MiXeD 09_-", "MIXED 09_-"},
      {"caf\xC3\xA9", "CAF\xC3\x89"},
      {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92"},  // Greek
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // no case
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const TStr source(row.text);
    EXPECT_EQ(bytesOf(toUpper(source)), row.upper);
    // Read after the call, so an upper-casing that worked in place would show up here.
    EXPECT_EQ(bytesOf(source), row.text);
  }
}

TEST(StringPopFront, EveryShape) {
  for (const auto& row : kesbase_vectors::kPopFrontRows) {
    SCOPED_TRACE(::testing::Message() << '"' << row.text << "\" at \"" << row.separator << '"');
    TStr s(row.text);
    // The call changes its argument: the piece before the first separator is returned, and `s`
    // keeps what follows the separator.
    const TStr piece = stringPopFront(s, row.separator);
    EXPECT_EQ(bytesOf(piece), row.piece);
    EXPECT_EQ(piece.isNull(), *row.piece == '\0') << "an empty piece is a null string";
    EXPECT_EQ(bytesOf(s), row.rest);
  }
}

TEST(StringPopFront, EmptyTextStaysAsItIs) {
  // Both kinds of empty text give a null piece, but the argument keeps its kind: null stays null,
  // and "" stays empty without turning null.
  TStr null;
  EXPECT_TRUE(stringPopFront(null, ".").isNull());
  EXPECT_TRUE(null.isNull());
  TStr empty("");
  EXPECT_TRUE(stringPopFront(empty, ".").isNull());
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_FALSE(empty.isNull());
}

TEST(StringPopFront, RepeatedPopsWalkThePieces) {
  // The text shrinks from "a.b..c" to "b..c", ".c", "c" and "". The loop tests the rest and not
  // the piece, so the empty piece between the two dots does not end it.
  TStr s("a.b..c");
  std::vector<std::string> pieces;
  while (!s.isEmpty()) pieces.push_back(bytesOf(stringPopFront(s, ".")));
  EXPECT_THAT(pieces, ElementsAre("a", "b", "", "c"));
}

TEST(StringSplit, EveryShape) {
  for (const auto& row : kesbase_vectors::kSplitRows) {
    SCOPED_TRACE(::testing::Message() << '"' << row.text << "\" at \"" << row.separator << '"');
    const TStr text(row.text);
    const TList<TStr> pieces = stringSplit(text, row.separator);
    EXPECT_THAT(bytesOf(pieces), ElementsAreArray(row.pieces, row.count));
    int i = 0;
    for (const TStr& piece : pieces) {
      // bytesOf shows null and empty pieces alike, so the null rule is checked here, element by
      // element.
      EXPECT_EQ(piece.isNull(), *row.pieces[i] == '\0') << "piece " << i;
      ++i;
    }
    EXPECT_EQ(bytesOf(text), row.text) << "the text is left unchanged";
  }
}

TEST(StringSplit, NullTextGivesNoPiece) {
  EXPECT_EQ(stringSplit(TStr(), ".").count(), 0);
  // With a null separator as well, the null text still decides the result: no piece, rather than
  // one empty piece.
  EXPECT_EQ(stringSplit(TStr(), TStr()).count(), 0);
}

TEST(StringJoin, EveryShape) {
  struct Row {
    std::vector<const char*> elements;
    const char* separator;
    const char* joined;
  };
  // n elements take n - 1 separators, whatever they hold: {"", ""} gives "," while {""} gives the
  // empty text.
  const Row rows[] = {
      {{"a", "", "b"}, ",", "a,,b"},
      {{"a"}, ",", "a"},
      {{""}, ",", ""},
      {{"", ""}, ",", ","},
      {{"", "a", ""}, ".", ".a."},
      {{"a", "b"}, ", ", "a, b"},
      {{"x", "y", "z"}, "\xC3\xA9", "x\xC3\xA9y\xC3\xA9z"},
      {{"a", "b"}, "", "ab"},
      {{"long element one", "long element two"}, "::", "long element one::long element two"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.joined);
    TList<TStr> list;
    for (const char* e : row.elements) list.push(e);
    EXPECT_EQ(bytesOf(stringJoin(list, row.separator)), row.joined);
    EXPECT_EQ(list.count(), static_cast<int>(row.elements.size()));
  }
  // Without elements the result is a null string, whatever the separator.
  EXPECT_TRUE(stringJoin(TList<TStr>(), ",").isNull());
  EXPECT_TRUE(stringJoin(TList<TStr>(), TStr()).isNull());
}

// Joining the pieces with the separator gives the text back, but for one separator at the end
// (it adds no piece). This holds for separators of one character; a longer one loses all but
// its first character at each cut.
TEST(StringSplit, JoinOfTheSplitGivesTheTextBack) {
  for (const auto& row : kesbase_vectors::kSplitRows) {
    const TStr separator(row.separator);
    // Length counts characters, so the two-byte "\xC3\xA9" passes here. That is why the code below
    // cuts by the separator's size in bytes.
    if (separator.length() != 1) continue;
    SCOPED_TRACE(::testing::Message() << '"' << row.text << "\" at \"" << row.separator << '"');
    const TStr text(row.text);
    const std::string bytes = bytesOf(text);
    const std::string sep = bytesOf(separator);
    std::string expected = bytes;
    // The size test must come first: with one byte of text and a two-byte separator the unsigned
    // subtraction would wrap, and compare would throw std::out_of_range.
    if (bytes.size() >= sep.size() &&
        bytes.compare(bytes.size() - sep.size(), sep.size(), sep) == 0) {
      // Just one separator is dropped: "a.." splits into "a" and "", which join to "a.".
      expected.resize(bytes.size() - sep.size());
    }
    EXPECT_EQ(bytesOf(stringJoin(stringSplit(text, separator), separator)), expected);
  }
}

}  // namespace

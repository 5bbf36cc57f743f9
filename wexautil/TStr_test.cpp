// SPDX-License-Identifier: MIT
// Contract tests of TStr: storage forms, comparison, appending, character positions over
// valid and invalid UTF-8, slices, case mapping, placeholders, numbers and UTF-16.
#include "wexautil/TStr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexautil/internal/TStrAccess.h"
#include "wexautil/memory.h"

namespace {

// Copies by pointer and count, so zero bytes inside the text survive. Comparing these copies also
// keeps TStr's own operator== out of the check, so a fault there cannot hide wrong content.
std::string bytesOf(const TStr& s) { return std::string(s.toUtf8(), s.byteLength()); }

// Passes the size along, so a row with an embedded NUL arrives whole. data() of an empty
// std::string is not a null pointer, so an empty row becomes an empty TStr, not a null one.
TStr fromStd(const std::string& s) { return TStr(s.data(), s.size()); }

// ---------------------------------------------------------------------------------------------
// Null, empty, storage

TEST(TStr, NullIsDistinctFromEmpty) {
  const TStr null;
  const TStr fromNullPointer(static_cast<const char*>(nullptr));
  const TStr empty("");
  // A valid pointer with a count of zero gives an empty string. It is the pointer, not the count,
  // that decides between null and empty.
  const TStr emptyBytes("x", 0);
  EXPECT_TRUE(null.isNull());
  EXPECT_TRUE(null.isEmpty());
  EXPECT_TRUE(fromNullPointer.isNull());
  EXPECT_FALSE(empty.isNull());
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_FALSE(emptyBytes.isNull());
  const TStr nullBytes(nullptr, 5);  // a null pointer reads no bytes, whatever the count
  EXPECT_TRUE(nullBytes.isNull());
  EXPECT_EQ(nullBytes.byteLength(), 0u);
  EXPECT_STREQ(null.toUtf8(), "");
  EXPECT_EQ(null.length(), 0);
  EXPECT_TRUE(null == empty) << "a null string equals an empty one";
  EXPECT_TRUE(null == "");
  EXPECT_TRUE(TStr(null).isNull()) << "a copy of null stays null";
  EXPECT_FALSE(TStr(empty).isNull());

  // The text is longer than the 14 inline bytes, so clear() is tried on a heap string. The result
  // has to be empty but not null, unlike a default-constructed TStr.
  TStr cleared("some text that is long enough for the heap");
  cleared.clear();
  EXPECT_TRUE(cleared.isEmpty());
  EXPECT_FALSE(cleared.isNull());
  EXPECT_STREQ(cleared.toUtf8(), "");
}

TEST(TStr, ShortTextsStayInline) {
  struct Row {
    std::string text;
    bool heap;
  };
  const std::vector<Row> rows = {
      {"", false},
      {"a", false},
      {"abcdefghijklmn", false},  // 14 bytes: the last inline size
      {"abcdefghijklmno", true},  // 15 bytes
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", false},  // 14 bytes, 7 chars
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9x", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The same text goes in through the C string and the pointer-and-count constructor, and both
    // have to choose the same storage. That works because no row holds a zero byte, at which the C
    // string route would stop.
    const TStr viaCString(row.text.c_str());
    const TStr viaBytes(row.text.data(), row.text.size());
    for (const TStr* s : {&viaCString, &viaBytes}) {
      EXPECT_EQ(TStrAccess::isHeap(*s), row.heap);
      EXPECT_EQ(bytesOf(*s), row.text);
      // The byte just past the text has to be NUL in both storage forms. For the 14-byte rows that
      // is index 14, so the inline form needs room for 15 bytes of text and terminator.
      EXPECT_EQ(s->toUtf8()[s->byteLength()], '\0');
      const TStr copy(*s);
      EXPECT_EQ(bytesOf(copy), row.text);
      EXPECT_EQ(copy.isAscii(), s->isAscii());
    }
  }
}

TEST(TStr, AsciiFlagFollowsTheBytes) {
  EXPECT_TRUE(TStr("plain").isAscii());
  EXPECT_TRUE(TStr("a long plain text beyond the inline size").isAscii());
  EXPECT_FALSE(TStr("caf\xc3\xa9").isAscii());
  EXPECT_FALSE(TStr("a long text beyond the inline size, caf\xc3\xa9").isAscii());
  EXPECT_FALSE(TStr("\xff").isAscii());
  TStr s("abc");
  // 0xE9 alone is not valid UTF-8, yet it has to clear the flag: isAscii() is about bytes of 0x80
  // and above, not about well-formed characters.
  s += '\xe9';
  EXPECT_FALSE(s.isAscii());
  // The é is character 3 and the space character 4, so mid(5) is "au lait". Copying the flag of
  // the source instead of looking at the slice would report non-ASCII here.
  EXPECT_TRUE(TStr("caf\xc3\xa9 au lait").mid(5).isAscii()) << "a slice recomputes the flag";
  // substitute() combines the flag of the format with those of the arguments it uses. Here the
  // argument alone brings the high bytes, and in the next line the format alone does, so both
  // sources of the flag are covered.
  EXPECT_FALSE(TStr("%1").arg("\xc3\xa9").isAscii());
  EXPECT_FALSE(TStr("\xc3\xa9%1").arg("x").isAscii());
}

TEST(TStr, EmbeddedNulBytesAreKept) {
  const char bytes[] = {'a', '\0', 'b', '\0'};
  const TStr s(bytes, 4);
  EXPECT_EQ(s.byteLength(), 4u);
  EXPECT_EQ(s.length(), 4);
  EXPECT_EQ(s.at(1), 0u);
  EXPECT_EQ(s.at(2), static_cast<std::uint32_t>('b'));
  EXPECT_EQ(bytesOf(s), std::string(bytes, 4));
  EXPECT_FALSE(s == "a") << "a C string ends at its NUL";
  EXPECT_FALSE(s == TStr("a"));
  EXPECT_TRUE(s == TStr(bytes, 4));
  // 4 bytes plus 16 make 20, so the sum has to leave the inline form. The zero bytes at offsets 1
  // and 3 must come along, which a copy by strlen would lose.
  const TStr longer = s + TStr("0123456789abcdef");
  EXPECT_EQ(longer.byteLength(), 20u);
  EXPECT_EQ(longer.indexOf("b"), 2);
  EXPECT_EQ(bytesOf(longer.mid(1, 3)), std::string("\0b\0", 3));
}

// Every byte, zero bytes included, through std::string_view and std::string and back, on both
// sides of the inline limit; null survives the trip through a view only.
TEST(TStr, StandardStringsKeepEveryByte) {
  // The sizes sit around the inline limit: fourteen zero bytes are the largest inline text, while
  // "0123456789abc", a NUL and "e" make 15 bytes and need the heap. A length found by searching
  // for a NUL would fail in both forms.
  const std::string texts[] = {std::string(),
                               std::string("\0", 1),
                               std::string("a\0b\0", 4),
                               std::string("\xc3\xa9\0\xff", 4),
                               std::string(14, '\0'),
                               std::string("0123456789abc\0e", 15),
                               std::string(300, '\0') + "end"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const TStr fromView = std::string_view(text);
    const TStr fromString = text;
    EXPECT_FALSE(fromView.isNull());
    EXPECT_FALSE(fromString.isNull());
    EXPECT_EQ(bytesOf(fromView), text);
    EXPECT_EQ(bytesOf(fromString), text);
    EXPECT_EQ(std::string_view(fromView), text);
    const std::string back = fromString;
    EXPECT_EQ(back, text);
    EXPECT_EQ(TStr(std::string_view(fromView)), fromView);
  }

  const TStr null;
  // A view can carry null as a null data pointer, so the trip back gives null again. A std::string
  // has no such state: null turns into "" there, and a TStr made from an empty std::string is
  // empty, not null.
  EXPECT_EQ(std::string_view(null).data(), nullptr);
  EXPECT_TRUE(TStr(std::string_view(null)).isNull());
  EXPECT_TRUE(TStr(std::string_view()).isNull());
  EXPECT_EQ(std::string(null), "");
  const TStr empty("");
  EXPECT_NE(std::string_view(empty).data(), nullptr);
  EXPECT_FALSE(TStr(std::string_view(empty)).isNull());
  EXPECT_FALSE(TStr(std::string()).isNull());
}

TEST(TStr, StreamWritesTheBytesWithWidthAndFill) {
  std::ostringstream out;
  // The stream width counts bytes: é takes two, so setw(4) adds two dots, whereas arg() pads by
  // characters. The '|' after "xy" comes out unpadded, which shows that writing a TStr resets the
  // width to 0 as other formatted output does. The fill and std::left stay set.
  out << TStr("a\0b", 3) << '|' << TStr() << '|' << std::setw(5) << std::setfill('.') << TStr("xy")
      << '|' << std::left << std::setw(4) << TStr("\xc3\xa9");
  EXPECT_EQ(out.str(), std::string("a\0b", 3) + "||...xy|\xc3\xa9..");
}

TEST(TStr, CopyMoveAndSelfAssignment) {
  for (const char* text : {"", "short", "a text long enough to live on the heap"}) {
    SCOPED_TRACE(text);
    TStr s(text);
    TStr& alias = s;  // through a reference, so compilers do not flag the self-assignments
    s = alias;
    EXPECT_EQ(s, text);
    // A move that empties its source first and then takes from it would lose the text here, since
    // both sides are the same object. The text has to survive this in the empty, inline and heap
    // forms.
    s = std::move(alias);
    EXPECT_EQ(s, text);

    TStr moved(std::move(s));
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(s.isNull());  // NOLINT(bugprone-use-after-move): moved-from is null
    // The moved-from string has to accept a new value. This is a copy, so `moved` still holds the
    // text that the move into `target` needs below.
    s = moved;
    EXPECT_EQ(s, text);
    // The target starts with a heap block of its own, so the move has to replace that block
    // whether the incoming text is empty, inline or on the heap.
    TStr target("previous content, also long enough for the heap");
    target = std::move(moved);
    EXPECT_EQ(target, text);
    EXPECT_TRUE(moved.isNull());  // NOLINT(bugprone-use-after-move)
  }
  // Copying into a heap string that has room reuses its block, and keeps the source intact.
  TStr big("0123456789012345678901234567890123456789");
  const char* block = big.toUtf8();
  const TStr other("another text of more than fourteen bytes");
  // Both texts are 40 bytes long, so the new one just fits the existing block. The unchanged
  // pointer in the next check shows that no new block was taken.
  big = other;
  EXPECT_EQ(big.toUtf8(), block);
  EXPECT_EQ(big, other);
  // Assigning from a temporary takes over its inline form, so the string ends up off the heap even
  // though its old block had room for the four bytes.
  big = TStr("tiny");
  EXPECT_EQ(big, "tiny");
  EXPECT_FALSE(TStrAccess::isHeap(big));
}

// ---------------------------------------------------------------------------------------------
// Comparison and appending

TEST(TStr, ComparisonIsByteExact) {
  struct Row {
    std::string a, b;
    bool equal, less;
  };
  // The order is that of unsigned bytes. 0xC3 is 195 and 'e' is 101, so "é" is not less than "e";
  // a comparison through signed char would turn that round. A prefix sorts before the longer text,
  // and upper case before lower case.
  const std::vector<Row> rows = {
      {"", "", true, false},
      {"a", "", false, false},
      {"", "a", false, true},
      {"abc", "abd", false, true},
      {"ab", "abc", false, true},
      {"Abc", "abc", false, true},
      {"\xc3\xa9", "e", false, false},
      {"0123456789abcdef", "0123456789abcdef", true, false},
      {"0123456789abcdeF", "0123456789abcdef", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a + " | " + row.b);
    EXPECT_EQ(fromStd(row.a) == fromStd(row.b), row.equal);
    EXPECT_EQ(fromStd(row.a) != fromStd(row.b), !row.equal);
    EXPECT_EQ(fromStd(row.a) == row.b.c_str(), row.equal);
    EXPECT_EQ(row.b.c_str() == fromStd(row.a), row.equal);
    EXPECT_EQ(fromStd(row.a) < fromStd(row.b), row.less);
  }
  // A null pointer compares like an empty text: equal to a null string and different from "a". The
  // comparison must therefore not read through the pointer.
  EXPECT_TRUE(TStr() == static_cast<const char*>(nullptr));
  EXPECT_FALSE(TStr("a") == static_cast<const char*>(nullptr));
}

TEST(TStr, AppendKeepsNullOnlyForNullOperands) {
  TStr s;
  s += TStr();
  EXPECT_TRUE(s.isNull()) << "appending null changes nothing";
  s += TStr("");
  EXPECT_FALSE(s.isNull()) << "appending an empty text makes a null string empty";
  // A sum is null only when both operands are. An empty operand on either side is enough to make
  // it empty, as the next two lines check.
  EXPECT_TRUE((TStr() + TStr()).isNull());
  EXPECT_FALSE((TStr() + "").isNull());
  EXPECT_FALSE((TStr("") + TStr()).isNull());
  EXPECT_EQ(TStr("ab") + TStr("cd"), "abcd");
  EXPECT_EQ(TStr("ab") + "cd", "abcd");
  EXPECT_EQ(TStr("ab") + static_cast<const char*>(nullptr), "ab");
  TStr c;
  c += 'x';
  EXPECT_FALSE(c.isNull());
  EXPECT_EQ(c, "x");
  TStr raw;
  raw.append("a\0b", 3);
  EXPECT_EQ(raw.byteLength(), 3u);
}

TEST(TStr, AppendGrowsGeometricallyAcrossTheInlineLimit) {
  TStr s;
  std::string expected;
  // Holds each distinct capacity seen, so its size is one more than the number of growth steps, as
  // long as the capacity does not return to an earlier value.
  std::set<std::uint32_t> capacities;
  for (int i = 0; i < 5000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    s += c;
    expected += c;
    capacities.insert(TStrAccess::capacity(s));
    // The character for i = 13 is the fourteenth, the last that fits inline. With i = 14 the
    // string has 15 bytes and must have moved to the heap.
    if (i == 13) {
      EXPECT_FALSE(TStrAccess::isHeap(s));
    }
    if (i == 14) {
      EXPECT_TRUE(TStrAccess::isHeap(s));
    }
  }
  EXPECT_EQ(bytesOf(s), expected);
  // Doubling from 14 reaches 7168 after nine steps, ten distinct capacities in all, which is
  // within the limit. Growing by a constant 16 bytes would give more than 300 of them.
  EXPECT_LE(capacities.size(), 12u) << "capacity must grow by a factor, not by a constant";
  EXPECT_STREQ(s.toUtf8(), expected.c_str());
}

TEST(TStr, AppendToItself) {
  // The three lengths take different paths when doubled: 2 + 2 bytes stay inline, 7 + 7 fill the
  // inline form exactly, and 20 + 20 are on the heap before and after.
  for (const char* text : {"ab", "abcdefg", "0123456789abcdefghij"}) {
    SCOPED_TRACE(text);
    TStr s(text);
    // Source and target are one object, so growing must not lose the old bytes before they are
    // copied, and the length to copy has to be read before it changes.
    s += s;
    EXPECT_EQ(bytesOf(s), std::string(text) + text);
    TStr r(text);
    // With room for 200 bytes the append has no need of a new block, so this covers the copy
    // within one block, while `s` above covers the case without reserved room.
    r.reserve(200);
    r += r;
    EXPECT_EQ(bytesOf(r), std::string(text) + text);
    TStr a(text);
    // The source pointer lies inside the string's own buffer and starts at its second byte. For
    // "abcdefg" the result is "abcdefgbcdefg". If the append moves the text to a new block, the
    // old one has to stay readable until the copy is done.
    a.append(a.toUtf8() + 1, a.byteLength() - 1);
    EXPECT_EQ(bytesOf(a), std::string(text) + (text + 1));
  }
}

TEST(TStr, ReserveKeepsContentAndAvoidsReallocation) {
  TStr s("abc");
  s.reserve(1000);
  EXPECT_EQ(s, "abc");
  EXPECT_GE(TStrAccess::capacity(s), 1000u);
  const char* block = s.toUtf8();
  // 3 + 997 bytes use the reserved 1000 exactly, so the block must not move even at the last
  // character. An off-by-one in the capacity, such as counting the terminator in it, shows up
  // here.
  for (int i = 0; i < 997; ++i) s += 'x';
  EXPECT_EQ(s.toUtf8(), block);
  EXPECT_EQ(s.byteLength(), 1000u);
  TStr null;
  null.reserve(100);
  EXPECT_TRUE(null.isNull()) << "reserve gives room, not content";
  null += 'x';
  EXPECT_FALSE(null.isNull());
  EXPECT_TRUE(null.isAscii());
  // The two bytes of é arrive in separate appends. Characters are found from the stored bytes when
  // they are asked for, so the text counts as two characters, 'x' and é, and not three.
  null += '\xc3';
  null += '\xa9';
  EXPECT_FALSE(null.isAscii());
  EXPECT_EQ(null, "x\xc3\xa9");
  EXPECT_EQ(null.length(), 2);

  // Above 8 MiB the capacity is kept in coarser units; it must still cover the request.
  TStr big("head");
  // The size is above 8 MiB (8,388,608 bytes) and odd, so rounding down to any even unit would
  // leave less room than was asked for.
  const std::size_t wanted = 9'000'001;
  big.reserve(wanted);
  EXPECT_GE(TStrAccess::capacity(big), wanted);
  const char* bigBlock = big.toUtf8();
  // Together with the four bytes of "head" this fills the string to exactly the reserved size, and
  // the pointer check after it shows that the block did not move.
  big.append(std::string(wanted - 4, 'y').data(), wanted - 4);
  EXPECT_EQ(big.toUtf8(), bigBlock);
  EXPECT_EQ(big.byteLength(), wanted);
  // Reads across the seam: four bytes from before the large append and the first 'y' from it.
  EXPECT_EQ(big.mid(0, 5), "heady");
  // The reservation is used up, so this byte may move the block and the pointer is not compared
  // again. The text is all ASCII, so the new byte's character index equals its byte offset,
  // 9,000,001.
  big += 'z';
  EXPECT_EQ(big.byteLength(), wanted + 1);
  EXPECT_EQ(big.at(static_cast<int>(wanted)), static_cast<std::uint32_t>('z'));
}

// ---------------------------------------------------------------------------------------------
// Characters over valid and invalid UTF-8

struct CharRow {
  std::string text;
  std::vector<std::uint32_t> codes;  // at(i) for each character
};

// The rule behind the rows: a valid sequence is one character, and each byte that belongs to none
// is a character of its own whose code is the byte's value. So E2 82 followed by 'x' gives three
// characters, not one replacement for the broken part.
std::vector<CharRow> charRows() {
  return {
      {"", {}},
      {"abc", {'a', 'b', 'c'}},
      {"caf\xc3\xa9", {'c', 'a', 'f', 0xE9}},
      {"\xe2\x82\xac", {0x20AC}},                      // €
      {"\xf0\x9f\x98\x80!", {0x1F600, '!'}},           // outside the BMP
      {"\xc3", {0xC3}},                                // truncated two-byte sequence
      {"\xe2\x82", {0xE2, 0x82}},                      // truncated three-byte sequence
      {"\xe2\x82x", {0xE2, 0x82, 'x'}},                // interrupted sequence
      {"\xc0\xaf", {0xC0, 0xAF}},                      // overlong '/'
      {"\xe0\x80\xaf", {0xE0, 0x80, 0xAF}},            // overlong, three bytes
      {"\xed\xa0\x80", {0xED, 0xA0, 0x80}},            // a surrogate
      {"\xf4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},  // above U+10FFFF
      {"\xf4\x8f\xbf\xbf", {0x10FFFF}},
      {"\x80\xbf", {0x80, 0xBF}},  // stray continuation bytes
      {"\xff\xfe", {0xFF, 0xFE}},
      {"a\xc3\xa9\xc3"
       "b",
       {'a', 0xE9, 0xC3, 'b'}},
  };
}

TEST(TStr, LengthAndAtCountCharacters) {
  for (const CharRow& row : charRows()) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    const TStr s = fromStd(row.text);
    ASSERT_EQ(s.length(), static_cast<std::int32_t>(row.codes.size()));
    for (std::size_t i = 0; i < row.codes.size(); ++i) {
      EXPECT_EQ(s.at(static_cast<int>(i)), row.codes[i]) << "at " << i;
    }
    // A position outside the text reads as 0. A stored zero byte gives the same value, so a caller
    // who has to tell them apart must compare the position with length().
    EXPECT_EQ(s.at(-1), 0u);
    EXPECT_EQ(s.at(s.length()), 0u);
    // Character slices put back together give the bytes back.
    std::string joined;
    // Invalid bytes go through this as well. A lone C3 has to come back as that one byte and not
    // as C3 83, the UTF-8 form of U+00C3.
    for (int i = 0; i < s.length(); ++i) joined += bytesOf(s.mid(i, 1));
    EXPECT_EQ(joined, row.text);
  }
}

TEST(TStr, IndexOf) {
  struct Row {
    std::string hay, needle;
    int from, expected;
  };
  // Positions count characters in both directions: in "ééxéx" a search for "x" from 3 gives 4,
  // although that x is at byte offset 7. An empty needle is found at any start from 0 up to the
  // length, but not at -1 or past the end. A non-empty needle treats a negative start as 0. A
  // match must begin and end at character boundaries.
  const std::vector<Row> rows = {
      {"", "", 0, 0},
      {"", "a", 0, -1},
      {"abc", "", 0, 0},
      {"abc", "", 3, 3},
      {"abc", "", 4, -1},
      {"abc", "", -1, -1},
      {"abc", "a", 0, 0},
      {"abc", "c", 0, 2},
      {"abc", "abc", 0, 0},
      {"abc", "abcd", 0, -1},
      {"abcabc", "bc", 2, 4},
      {"abcabc", "bc", 5, -1},
      {"abc", "a", 3, -1},
      {"abc", "a", 99, -1},
      {"abc", "b", -5, 1},
      {"a.b.c", ".", 0, 1},
      {"caf\xc3\xa9.x", ".", 0, 4},
      {"\xc3\xa9\xc3\xa9x\xc3\xa9x", "x", 3, 4},
      {"\xc3\xa9\xc3\xa9x", "\xc3\xa9", 1, 1},
      {"\xc3\xa9\xc3\xa9x", "\xc3\xa9", 2, -1},
      {"\xc3\xa9", "\xa9", 0, -1},                  // a continuation byte inside a character
      {"\xc3\xa9", "\xc3", 0, -1},                  // the front of a character
      {"\xe2\x82\xac", "\xe2\x82", 0, -1},          // truncated sequence vs the whole €
      {"\xe2\x82x\xe2\x82\xac", "\xe2\x82", 0, 0},  // a real truncated sequence matches
      {"\xe2\x82\xac\xe2\x82", "\xe2\x82", 0, 1},
      {"\xf0\x9f\x98\x80:\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 1, 2},
      {"x\xff"
       "y",
       "y", 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.hay) + " / " + testing::PrintToString(row.needle) +
                 " from " + std::to_string(row.from));
    EXPECT_EQ(fromStd(row.hay).indexOf(fromStd(row.needle), row.from, true), row.expected);
    // The C string overload sees a needle only up to its first NUL, so a row whose needle holds a
    // zero byte could give a different answer there and is checked through the TStr overload
    // alone.
    if (row.needle.find('\0') == std::string::npos) {
      EXPECT_EQ(fromStd(row.hay).indexOf(row.needle.c_str(), row.from), row.expected);
    }
  }
  // A null pointer acts as an empty needle, which is found at position 0.
  EXPECT_EQ(TStr("abc").indexOf(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(TStr().indexOf(""), 0);
}

TEST(TStr, MidAndLeft) {
  struct Row {
    std::string text;
    int pos, n;
    std::string expected;
  };
  // A count of -1 means the rest of the text, and a count beyond the end is cut short. The last
  // two rows slice a truncated sequence: its bytes E2 and 82 are separate characters, so mid(2, 1)
  // returns 82 alone.
  const std::vector<Row> rows = {
      {"hello", 0, -1, "hello"},
      {"hello", 1, 3, "ell"},
      {"hello", 4, 1, "o"},
      {"hello", 4, 10, "o"},
      {"hello", 5, -1, ""},
      {"hello", 6, 2, ""},
      {"hello", -2, 3, "hel"},  // a negative position counts from 0
      {"hello", 2, 0, ""},
      {"h\xc3\xa9llo", 1, 1, "\xc3\xa9"},
      {"h\xc3\xa9llo", 2, -1, "llo"},
      {"\xf0\x9f\x98\x80\xc3\xa9z", 1, 2, "\xc3\xa9z"},
      {"a\xe2\x82"
       "b",
       1, 2, "\xe2\x82"},
      {"a\xe2\x82"
       "b",
       2, 1, "\x82"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.text) + " " + std::to_string(row.pos) + "," +
                 std::to_string(row.n));
    const TStr got = fromStd(row.text).mid(row.pos, row.n);
    EXPECT_EQ(bytesOf(got), row.expected);
    // Even a slice that starts past the end is empty and not null. Null comes only from slicing a
    // null string, which is checked after the loop.
    EXPECT_FALSE(got.isNull());
    EXPECT_EQ(got.isAscii(), TStr(row.expected.c_str()).isAscii());
  }
  EXPECT_TRUE(TStr().mid(0).isNull());
  EXPECT_TRUE(TStr().left(3).isNull());

  struct LeftRow {
    std::string text;
    int n;
    std::string expected;
  };
  // A negative count takes the whole text, as does one beyond its length. In "éàx" two characters
  // are four bytes, so cutting at byte 2 would lose the à.
  const std::vector<LeftRow> lefts = {
      {"hello", 0, ""},
      {"hello", 2, "he"},
      {"hello", 5, "hello"},
      {"hello", 9, "hello"},
      {"hello", -1, "hello"},
      {"\xc3\xa9\xc3\xa0x", 2, "\xc3\xa9\xc3\xa0"},
      {"\xc3\xa9\xc3\xa0x", 1, "\xc3\xa9"},
  };
  for (const LeftRow& row : lefts) {
    SCOPED_TRACE(row.text + " " + std::to_string(row.n));
    EXPECT_EQ(bytesOf(fromStd(row.text).left(row.n)), row.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Case mapping

TEST(TStr, UpperMapsEachAlphabet) {
  struct Row {
    const char* name;
    std::string text, expected;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {"ascii", "Hello, world! az{}@[`", "HELLO, WORLD! AZ{}@[`"},
      {"latin-1", "\xc3\xa0\xc3\xa9\xc3\xb6\xc3\xbe\xc3\xb7", "\xc3\x80\xc3\x89\xc3\x96\xc3\x9e\xc3\xb7"},  // àéöþ÷
      {"sharp s stays", "stra\xc3\x9f" "e", "STRA\xc3\x9f" "E"},
      {"y diaeresis", "\xc3\xbf", "\xc5\xb8"},                 // ÿ → Ÿ U+0178
      {"micro sign", "\xc2\xb5", "\xce\x9c"},                  // µ → Μ
      {"latin ext-a pairs", "\xc4\x81\xc4\x8d\xc5\x82\xc5\x91\xc5\xbe", "\xc4\x80\xc4\x8c\xc5\x81\xc5\x90\xc5\xbd"},  // āčłőž
      {"dotless i", "\xc4\xb1", "I"},
      {"dotted capital I stays", "\xc4\xb0", "\xc4\xb0"},
      {"long s", "\xc5\xbf", "S"},
      {"kra stays", "\xc4\xb8", "\xc4\xb8"},
      {"greek", "\xce\xb1\xce\xb2\xce\xb3\xcf\x89", "\xce\x91\xce\x92\xce\x93\xce\xa9"},  // αβγω
      {"final sigma", "\xcf\x82", "\xce\xa3"},
      {"greek accents", "\xce\xac\xce\xad\xce\xae\xce\xaf\xcf\x8c\xcf\x8d\xcf\x8e", "\xce\x86\xce\x88\xce\x89\xce\x8a\xce\x8c\xce\x8e\xce\x8f"},
      {"greek diaeresis", "\xcf\x8a\xcf\x8b", "\xce\xaa\xce\xab"},
      {"iota with both stays", "\xce\x90", "\xce\x90"},
      {"cyrillic", "\xd0\xb0\xd0\xb1\xd1\x8f", "\xd0\x90\xd0\x91\xd0\xaf"},          // абя
      {"cyrillic ext", "\xd1\x90\xd1\x91\xd1\x9f", "\xd0\x80\xd0\x81\xd0\x8f"},      // ѐёџ
      {"cyrillic pairs", "\xd1\xa1\xd2\x91\xd3\x82\xd3\x8f\xd3\xbf", "\xd1\xa0\xd2\x90\xd3\x81\xd3\x80\xd3\xbe"},
      {"others kept", "\xe2\x82\xac\xf0\x9f\x98\x80\xe4\xb8\xad", "\xe2\x82\xac\xf0\x9f\x98\x80\xe4\xb8\xad"},
      {"invalid bytes kept", "a\xff\xc3" "b\xe2\x82", "A\xff\xc3" "B\xe2\x82"},
      {"uppercase kept", "ABC\xc3\x89\xce\xa3\xd0\xaf", "ABC\xc3\x89\xce\xa3\xd0\xaf"},
      {"heap", "a long lower-case text, well beyond inline: \xc3\xa9", "A LONG LOWER-CASE TEXT, WELL BEYOND INLINE: \xc3\x89"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TStr up = fromStd(row.text).upper();
    EXPECT_EQ(bytesOf(up), row.expected);
    // The flag has to follow the result, not the source. Dotless i is two bytes and becomes the
    // single byte 'I', so upper() turns a non-ASCII string into an ASCII one and has to recompute
    // the flag as it writes.
    EXPECT_EQ(up.isAscii(), fromStd(row.expected).isAscii());
  }
  // upper() works on a copy of the string, and copying keeps null and empty apart, so the result
  // is null exactly for a null source.
  EXPECT_TRUE(TStr().upper().isNull());
  EXPECT_FALSE(TStr("").upper().isNull());
}

TEST(TStr, UpperOfEveryLowerCaseLetterIsStable) {
  // Every character of U+0080 … U+04FF: its upper case maps to itself, so the table never
  // sends a letter to another lower-case letter.
  for (std::uint32_t cp = 0x80; cp < 0x500; ++cp) {
    // Builds the two-byte UTF-8 form by hand, which fits because the loop stays between 0x80 and
    // 0x7FF. For U+04FF, 0xC0 | 0x13 gives D3 and 0x80 | 0x3F gives BF.
    const char text[] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)),
                         '\0'};
    const TStr once = TStr(text).upper();
    // One character has to stay one character, even where the mapping shortens it from two bytes
    // to one, as for U+0131 and U+017F.
    ASSERT_EQ(once.length(), 1) << std::hex << cp;
    EXPECT_EQ(once.upper(), once) << std::hex << cp;
  }
}

// ---------------------------------------------------------------------------------------------
// Placeholders

TEST(TStr, ArgSingle) {
  struct Row {
    std::string format, a;
    int width;
    char fill;
    std::string expected;
  };
  // In "%3 %2 %3" substitute() counts one %2 and two %3, then walks the numbers upwards, so 2
  // takes the only argument and 3 stays as text. The result size is 8 + 1 - 2 = 7 bytes. In "%10
  // %9" the order is by number and not by position, so %9 is the one replaced.
  const std::vector<Row> rows = {
      {"%1", "x", 0, ' ', "x"},
      {"<%1>", "", 0, ' ', "<>"},
      {"%1:%2", "x", 0, ' ', "x:%2"},
      {"%2:%1", "x", 0, ' ', "%2:x"},
      {"%1 and %1", "x", 0, ' ', "x and x"},
      {"%3 %2 %3", "x", 0, ' ', "%3 x %3"},
      {"%1=%2", "a%1", 0, ' ', "a%1=%2"},
      {"no placeholder", "x", 0, ' ', "no placeholder"},
      {"100%", "x", 0, ' ', "100%"},
      {"%0 %1", "x", 0, ' ', "%0 x"},
      {"%05", "x", 0, ' ', "%05"},
      {"%%1", "x", 0, ' ', "%x"},
      {"%10 %9", "x", 0, ' ', "%10 x"},
      {"%10 %11", "x", 0, ' ', "x %11"},
      {"%123", "x", 0, ' ', "x3"},
      {"%1%1%1", "ab", 0, ' ', "ababab"},
      {"[%1]", "ab", 4, ' ', "[  ab]"},
      {"[%1]", "ab", -4, ' ', "[ab  ]"},
      {"[%1]", "ab", 4, '*', "[**ab]"},
      {"[%1]", "abcdef", 3, ' ', "[abcdef]"},
      {"[%1]", "\xc3\xa9", 3, '.', "[..\xc3\xa9]"},  // width counts characters
      {"\xc3\xa9%1\xc3\xa9", "\xe2\x82\xac", 0, ' ', "\xc3\xa9\xe2\x82\xac\xc3\xa9"},
      {"Could not decode escape in string: %1 (%2)", "a!zzb", 0, ' ',
       "Could not decode escape in string: a!zzb (%2)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format + " <- " + row.a);
    // Padding happens before the substitution, so each occurrence gets the same padded text. "ab"
    // with width 4 gets two fill characters in front, with -4 two behind, and a text already wider
    // than the width is not cut.
    EXPECT_EQ(bytesOf(fromStd(row.format).arg(fromStd(row.a), row.width, row.fill)), row.expected);
  }
  // Chained calls re-read substituted text.
  EXPECT_EQ(TStr("%1=%2").arg("a%1").arg("x"), "ax=%2");
  // The first call uses up %1, which leaves %2 as the lowest number present, so the second call
  // fills it. Chaining depends on this renumbering by rank.
  EXPECT_EQ(TStr("%1:%2").arg("x").arg("y"), "x:y");
  // A null format holds no placeholder, and substitute() then returns a copy of the string itself,
  // so null stays null.
  EXPECT_TRUE(TStr().arg("x").isNull());
  EXPECT_EQ(TStr("%1").arg(TStr()), "");
  EXPECT_EQ(TStr("%1!").arg("a string long enough to move the result to the heap"),
            "a string long enough to move the result to the heap!");
}

TEST(TStr, ArgMultipleFillsInOnePass) {
  // Both arguments go in during one pass, so the "%1" inside the first is left as text. The
  // chained form of the same call, checked above, gives "ax=%2" instead.
  EXPECT_EQ(TStr("%1=%2").arg("a%1", "x"), "a%1=x");
  EXPECT_EQ(TStr("%2=%1").arg("a", "b"), "b=a");
  // The numbers need not start at 1 or be consecutive: 3 is the lowest and takes "a", 5 takes "b"
  // in both places. The size works out as 8 + 1 + 2 - 2 - 4 = 5 bytes.
  EXPECT_EQ(TStr("%5 %3 %5").arg("a", "b"), "b a b");
  EXPECT_EQ(TStr("%1 %2 %3").arg("%2", "%3", "%1"), "%2 %3 %1");
  EXPECT_EQ(TStr("%1 %2 %3 %4").arg("a", "b", "c"), "a b c %4");
  // Arguments left over when the placeholders run out are dropped, and placeholders left over when
  // the arguments run out stay in the text, as the line above shows.
  EXPECT_EQ(TStr("only %1").arg("a", "b"), "only a");
  EXPECT_EQ(TStr("none").arg("a", "b", "c"), "none");
  EXPECT_EQ(TStr("%1%2").arg(TStr(), "\xc3\xa9"), "\xc3\xa9");
  EXPECT_FALSE(TStr("%1%2").arg("a", "\xc3\xa9").isAscii());
}

TEST(TStr, ArgNumber) {
  struct Row {
    std::string format;
    std::int32_t value;
    int width, base;
    char fill;
    std::string expected;
  };
  // For -5 with width 4 and fill '0', arg() takes the sign off, pads "5" to three characters and
  // puts the sign back: "-005". With a space as fill the sign stays next to the digit. A negative
  // width pads behind even with zeros, so 5 with width -3 comes out as "500".
  const std::vector<Row> rows = {
      {"%1", 42, 0, 10, ' ', "42"},
      {"!%1", 255, 2, 16, '0', "!ff"},
      {"!%1", 4, 2, 16, '0', "!04"},
      {"!%1", 0, 2, 16, '0', "!00"},
      {"%1", 0x1ab, 2, 16, '0', "1ab"},
      {"%1", -5, 4, 10, '0', "-005"},
      {"%1", -5, 4, 10, ' ', "  -5"},
      {"%1", -5, -4, 10, ' ', "-5  "},
      {"%1", 5, -3, 10, '0', "500"},
      {"%1", 5, 2, 2, '0', "101"},
      {"%1", 35, 0, 36, ' ', "z"},
      {"%1", std::numeric_limits<std::int32_t>::min(), 0, 10, ' ', "-2147483648"},
      {"%1", std::numeric_limits<std::int32_t>::min(), 0, 16, ' ', "-80000000"},
      {"%1 %1", 7, 0, 10, ' ', "7 7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format + " <- " + std::to_string(row.value));
    EXPECT_EQ(bytesOf(fromStd(row.format).arg(row.value, row.width, row.base, row.fill)),
              row.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(TStr, NumberInteger) {
  struct Row {
    std::int32_t n;
    int base;
    const char* expected;
  };
  // A negative number in another base is written as a sign and its magnitude, so -255 in base 16
  // is "-ff" and not a two's complement pattern. Digits above 9 are lower case.
  const std::vector<Row> rows = {
      {0, 10, "0"},
      {-1, 10, "-1"},
      {2147483647, 10, "2147483647"},
      {-2147483647 - 1, 10, "-2147483648"},
      {255, 16, "ff"},
      {-255, 16, "-ff"},
      {5, 2, "101"},
      {35, 36, "z"},
      {12, 1, "12"},  // a base outside 2 … 36 writes base 10
      {12, 37, "12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.n) + " base " + std::to_string(row.base));
    EXPECT_EQ(TStr::number(row.n, row.base), row.expected);
  }
}

std::vector<double> sampleDoubles() {
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.5,
                           3.14159265358979,
                           1e10,
                           1e-5,
                           1e-4,
                           0.0001,
                           0.00012345678,
                           123456,
                           1234567,
                           999999.5,
                           9999995,
                           0.1,
                           1.0 / 3,
                           2.5,
                           -2.5,
                           1e21,
                           1e100,
                           -1e-100,
                           DBL_MAX,
                           -DBL_MAX,
                           DBL_MIN,
                           DBL_MIN / 3,  // denormal
                           std::numeric_limits<double>::denorm_min(),
                           DBL_EPSILON,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           4503599627370496.5,
                           9007199254740993.0,
                           0.000123456789012345};
  // The fixed seed gives the same sequence on each run with a given standard library, so a failing
  // value can be found again.
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t b = bits(rng);
    double d;
    std::memcpy(&d, &b, sizeof d);
    // Random bit patterns spread over the whole exponent range, and some of them are NaN. Those
    // are dropped, and the one plain NaN in the fixed list stands for the case.
    if (!std::isnan(d)) v.push_back(d);
  }
  // Most random bit patterns are very large or very small numbers. This adds ordinary magnitudes,
  // including those around 1e6 where 'g' with precision 6 changes to an exponent.
  std::uniform_real_distribution<double> plain(-1e7, 1e7);
  for (int i = 0; i < 2000; ++i) v.push_back(plain(rng));
  return v;
}

TEST(TStr, NumberDoubleMatchesPrintfInTheCLocale) {
  // snprintf follows LC_NUMERIC and number() does not, so the two can be compared only in the "C"
  // locale. A test that changes the locale has to restore it, or this check fails.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  struct Format {
    char format;
    const char* printfFormat;
  };
  const Format formats[] = {{'g', "%.*g"}, {'e', "%.*e"}, {'f', "%.*f"},
                            {'G', "%.*G"}, {'E', "%.*E"}, {'F', "%.*F"}};
  const int precisions[] = {0, 1, 2, 6, 10, 17, 30};
  // The longest text fits with room to spare. Values above 1e30 are written in fixed form with at
  // most 10 decimals, so DBL_MAX needs a sign, 309 digits, a point and 10 decimals, 321
  // characters.
  char expected[2048];
  for (const double d : sampleDoubles()) {
    for (const Format& f : formats) {
      for (const int precision : precisions) {
        if (f.format == 'f' || f.format == 'F') {
          if (std::fabs(d) > 1e30 && precision > 10) continue;  // keep the run short
        }
        std::snprintf(expected, sizeof expected, f.printfFormat, precision, d);
        // ASSERT stops at the first mismatch; otherwise a single fault could report many thousands
        // of combinations.
        ASSERT_EQ(TStr::number(d, f.format, precision), expected)
            << "value " << std::hexfloat << d << " format " << f.format << " precision "
            << precision;
      }
    }
  }
  // 1e300 has 301 integer digits, and the point and two decimals make 304. That does not fit the
  // 128-byte local buffer, so number() has to repeat the conversion in its larger block of 2 + 400
  // bytes.
  EXPECT_EQ(TStr::number(1e300, 'f', 2).byteLength(), 304u) << "longer than the first buffer";
  std::snprintf(expected, sizeof expected, "%g", 2.0 / 3);
  EXPECT_EQ(TStr::number(2.0 / 3), expected) << "'g' and 6 by default";
  EXPECT_EQ(TStr::number(2.0 / 3, 'g', -1), expected) << "a negative precision means 6";
}

TEST(TStr, NumberDoubleSpotValues) {
  struct Row {
    double d;
    const char* expected;
  };
  // With 'g' and precision 6 the exponent form is used when the decimal exponent is below -4 or at
  // least 6. So 0.0001 and 123456 are written plainly, while 1e-5 and 1234567 get an exponent. The
  // expected texts are literals, so they hold without relying on the C library's printf.
  const std::vector<Row> rows = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1e10, "1e+10"},
      {1e-5, "1e-05"},
      {123456, "123456"},
      {1234567, "1.23457e+06"},
      {0.0001, "0.0001"},
      {3.14, "3.14"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(TStr::number(row.d, 'g', 6), row.expected);
  }
}

TEST(TStr, ToLong) {
  struct Row {
    const char* text;
    int base;
    bool ok;
    std::int32_t value;
  };
  // The whole text has to be a number in range; anything else gives 0 with ok set to false. In
  // base 16 "80000000" is refused and does not wrap to a negative value, while "-80000000" is the
  // smallest int32. Unlike number(), which falls back to base 10, a base of 0 or 37 is an error
  // here.
  const std::vector<Row> rows = {
      {"0", 10, true, 0},
      {"42", 10, true, 42},
      {"+5", 10, true, 5},
      {"-5", 10, true, -5},
      {"-0", 10, true, 0},
      {"007", 10, true, 7},
      {"2147483647", 10, true, 2147483647},
      {"-2147483648", 10, true, -2147483647 - 1},
      {"2147483648", 10, false, 0},
      {"-2147483649", 10, false, 0},
      {"99999999999999999999999", 10, false, 0},
      {"", 10, false, 0},
      {"-", 10, false, 0},
      {"+", 10, false, 0},
      {" 5", 10, false, 0},
      {"5 ", 10, false, 0},
      {"+-5", 10, false, 0},
      {"--5", 10, false, 0},
      {"0x10", 10, false, 0},
      {"1.0", 10, false, 0},
      {"a", 10, false, 0},
      {"FF", 16, true, 255},
      {"ff", 16, true, 255},
      {"Ab", 16, true, 0xAB},
      {"04", 16, true, 4},
      {"-80000000", 16, true, -2147483647 - 1},
      {"7fffffff", 16, true, 2147483647},
      {"80000000", 16, false, 0},
      {"ffffffff", 16, false, 0},
      {"0x10", 16, false, 0},
      {"g", 16, false, 0},
      {"", 16, false, 0},
      {"12", 0, false, 0},
      {"12", 37, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " base " + std::to_string(row.base));
    // Starts as the opposite of the expected answer, so a toLong() that leaves the flag untouched
    // fails the check in both the good and the bad rows.
    bool ok = !row.ok;
    EXPECT_EQ(TStr(row.text).toLong(&ok, row.base), row.value);
    EXPECT_EQ(ok, row.ok);
    EXPECT_EQ(TStr(row.text).toLong(nullptr, row.base), row.value);
  }
  bool ok = true;
  EXPECT_EQ(TStr().toLong(&ok), 0);
  EXPECT_FALSE(ok);
  const char withNul[] = {'1', '\0', '2'};
  // The text is three bytes long, and the NUL among them is an invalid digit, not an end mark.
  // Reading it as a C string would wrongly give 1.
  EXPECT_EQ(TStr(withNul, 3).toLong(&ok), 0);
  EXPECT_FALSE(ok);
}

TEST(TStr, ToLongReadsBackWhatNumberAndArgWrite) {
  for (int byte = 0; byte < 256; ++byte) {
    bool ok = false;
    // Each byte value is written as at least two hex digits and read back, for example 4 as "04".
    // The leading zero must not change the value or the base.
    EXPECT_EQ(TStr("%1").arg(byte, 2, 16, '0').toLong(&ok, 16), byte);
    EXPECT_TRUE(ok);
  }
  std::mt19937 rng(7);
  std::vector<std::int32_t> values = {std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max(), -1, 0, 1};
  // The generator yields 32 random bits, and the cast spreads them over the whole int32 range, so
  // about half of the values are negative.
  for (int i = 0; i < 1000; ++i) values.push_back(static_cast<std::int32_t>(rng()));
  for (const std::int32_t v : values) {
    for (const int base : {10, 16}) {
      bool ok = false;
      EXPECT_EQ(TStr::number(v, base).toLong(&ok, base), v) << v << " base " << base;
      EXPECT_TRUE(ok);
    }
  }
}

TEST(TStr, ToDouble) {
  struct Row {
    const char* text;
    bool ok;
    double value;
  };
  // std::from_chars takes no leading plus, so the "+2.5" row shows that the sign is handled around
  // it, and "+-1" that a second sign is still refused. The point is the only decimal mark, and
  // hexadecimal text is not read.
  const std::vector<Row> rows = {
      {"0", true, 0.0},
      {"3.14", true, 3.14},
      {"-2.5", true, -2.5},
      {"+2.5", true, 2.5},
      {"1e3", true, 1000.0},
      {"1E-2", true, 0.01},
      {".5", true, 0.5},
      {"5.", true, 5.0},
      {"inf", true, std::numeric_limits<double>::infinity()},
      {"-inf", true, -std::numeric_limits<double>::infinity()},
      {"", false, 0.0},
      {"+", false, 0.0},
      {"-", false, 0.0},
      {"+-1", false, 0.0},
      {" 1", false, 0.0},
      {"1 ", false, 0.0},
      {"1,5", false, 0.0},
      {"1e", false, 0.0},
      {"abc", false, 0.0},
      {"0x10", false, 0.0},
      {"1e999", false, 0.0},   // beyond the range of double
      {"1e-999", false, 0.0},  // below it: refused too rather than read as 0
      {"4.9406564584124654e-324", true, std::numeric_limits<double>::denorm_min()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    bool ok = !row.ok;
    EXPECT_EQ(TStr(row.text).toDouble(&ok), row.value);
    EXPECT_EQ(ok, row.ok);
  }
  bool ok = false;
  // NaN compares unequal to itself, so it cannot stand in the table above and is checked with
  // isnan.
  EXPECT_TRUE(std::isnan(TStr("nan").toDouble(&ok)));
  EXPECT_TRUE(ok);
}

TEST(TStr, DoubleRoundTrips) {
  for (const double d : sampleDoubles()) {
    if (std::isnan(d)) continue;
    bool ok = false;
    // 17 significant digits are enough to identify any double, so the value read back has to be
    // exactly equal, not merely close. NaN is skipped above because no equality would hold for it.
    const TStr text = TStr::number(d, 'g', 17);
    EXPECT_EQ(text.toDouble(&ok), d) << text.toUtf8();
    EXPECT_TRUE(ok) << text.toUtf8();
    const TStr six = TStr::number(d, 'g', 6);
    six.toDouble(&ok);
    EXPECT_TRUE(ok) << six.toUtf8();
  }
}

TEST(TStr, NumbersIgnoreTheProcessLocale) {
  // A native build makes such a locale for this test and names it here, or says why it could
  // not: then the test fails rather than pass unseen. A name with a '/' is a locale compiled into
  // a folder of the build: glibc finds it by LOCPATH, which setlocale reads on each call. Without
  // the variable (a cross build) the usual names are tried, POSIX ones, then the Windows C
  // runtime's.
  const char* made = std::getenv("KESBASE_DECIMAL_COMMA_LOCALE");
  std::string madeName;
  if (made != nullptr) {
    madeName = made;
    // rfind with position 0 tests whether the text starts with "missing:". The prefix is 8
    // characters long, so made + 8 is the reason the build gave.
    if (madeName.rfind("missing:", 0) == 0)
      FAIL() << "no locale with a decimal comma:" << (made + 8);
#ifndef _WIN32
    const std::size_t slash = madeName.rfind('/');
    if (slash != std::string::npos) {
      // Splits at the last '/': "build/loc/xx" gives the folder "build/loc" for LOCPATH and the
      // name "xx" for setlocale. The folder is read first, because the erase below removes it from
      // madeName.
      setenv("LOCPATH", madeName.substr(0, slash).c_str(), 1);
      madeName.erase(0, slash + 1);
    }
#endif
  }
  // The first entry points into madeName, so that string must not change while the candidates are
  // in use.
  const char* candidates[] = {made != nullptr ? madeName.c_str() : "de_DE.UTF-8",
                              "de_DE.UTF-8",
                              "de_DE.utf8",
                              "fr_FR.UTF-8",
                              "fr_FR.utf8",
                              "nl_NL.UTF-8",
                              "ru_RU.UTF-8",
                              "German_Germany.1252",
                              "de-DE"};
  const char* chosen = nullptr;
  for (const char* name : candidates) {
    // setlocale returns null and leaves the locale as it was when a name is unknown, so trying
    // names in turn does no harm. The first success is also the switch itself.
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr && made != nullptr) {
    FAIL() << "the build made the locale " << made << ", but setlocale does not take it";
  }
  if (chosen == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma is installed (tried de_DE.UTF-8 and others)";
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Shows that the chosen locale really writes a comma. Without it the checks below would pass
  // just as well in a locale with a point and prove nothing.
  const bool commaLocale = std::string(probe) == "1,5";
  const TStr written = TStr::number(3.14);
  const TStr fixed = TStr::number(1.5, 'f', 1);
  bool ok = false;
  const double read = TStr("3.14").toDouble(&ok);
  // All results are collected before this line and checked after it, so the locale is back to "C"
  // however the checks turn out. The printf comparison test depends on that.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_TRUE(commaLocale) << chosen << " should write a decimal comma";
  EXPECT_EQ(written, "3.14");
  EXPECT_EQ(fixed, "1.5");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read, 3.14);
}

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16 buffers

TEST(TStr, Utf8Alloc) {
  for (const std::string& text :
       {std::string(""), std::string("abc"), std::string("caf\xc3\xa9"), std::string(100, 'x')}) {
    char* buffer = fromStd(text).utf8_alloc();
    // Reading the block as a C string also checks its terminator. The texts hold no zero byte, so
    // the copy ends where the text does. The caller owns the block and gives it back with
    // memory_free.
    EXPECT_EQ(std::string(buffer), text);
    memory_free(buffer);
  }
  // A null string still gets a block, of 0 + 1 bytes, holding just the NUL, so the caller can read
  // and free it like any other.
  char* fromNull = TStr().utf8_alloc();
  EXPECT_STREQ(fromNull, "");
  memory_free(fromNull);
}

TEST(TStr, Utf16) {
  struct Row {
    std::string text;
    std::vector<unsigned short> units;
  };
  // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00. Bytes that form no valid character become one unit each, so the three bytes of an
  // encoded surrogate give three units.
  const std::vector<Row> rows = {
      {"", {}},
      {"ab", {'a', 'b'}},
      {"caf\xc3\xa9", {'c', 'a', 'f', 0xE9}},
      {"\xe2\x82\xac", {0x20AC}},
      {"\xef\xbf\xbf", {0xFFFF}},
      {"\xf0\x90\x80\x80", {0xD800, 0xDC00}},  // U+10000
      {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},  // U+1F600
      {"\xf4\x8f\xbf\xbf", {0xDBFF, 0xDFFF}},  // U+10FFFF
      {"a\xff"
       "b",
       {'a', 0xFF, 'b'}},  // an invalid byte as Latin-1
      {"\xe2\x82", {0xE2, 0x82}},
      {"\xed\xa0\x80", {0xED, 0xA0, 0x80}},  // an encoded surrogate is invalid
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    const TStr s = fromStd(row.text);
    EXPECT_EQ(s.utf16Length(), row.units.size());
    unsigned short* buffer = s.utf16_alloc();
    const std::vector<unsigned short> got(buffer, buffer + row.units.size());
    EXPECT_EQ(got, row.units);
    EXPECT_EQ(buffer[row.units.size()], 0u) << "terminated";
    memory_free(buffer);
    // Rows with invalid bytes do not round-trip: FF becomes the unit 0x00FF and returns as C3 BF.
    // The filter goes by the bytes FF, 82 and 80 and lets any four-byte row through, so it also
    // skips €, which the FromUtf16 test covers. A new row has to be checked against this
    // condition.
    const bool valid =
        row.text.find_first_of("\xff\x82\x80") == std::string::npos || row.text.size() == 4;
    if (valid) {
      EXPECT_EQ(bytesOf(TStr::fromUtf16(row.units.data(), row.units.size())), row.text);
    }
  }
  // With no units the block is (0 + 1) * 2 = 2 bytes, so the terminating unit is there even for a
  // null string.
  unsigned short* fromNull = TStr().utf16_alloc();
  EXPECT_EQ(fromNull[0], 0u);
  memory_free(fromNull);
}

TEST(TStr, FromUtf16) {
  struct Row {
    std::vector<unsigned short> units;
    std::string expected;
  };
  // A surrogate without its partner becomes U+FFFD, the bytes EF BF BD. Only a complete pair
  // consumes two units, so in D83D 'x' the x is read again as a character of its own. A zero unit
  // is kept as a zero byte, because the count gives the length.
  const std::vector<Row> rows = {
      {{}, ""},
      {{'h', 'i'}, "hi"},
      {{0xE9, 0x20AC}, "\xc3\xa9\xe2\x82\xac"},
      {{0xD83D, 0xDE00, '!'}, "\xf0\x9f\x98\x80!"},
      {{0xD83D}, "\xef\xbf\xbd"},                      // a lone high surrogate at the end
      {{0xD83D, 'x'}, "\xef\xbf\xbdx"},                // a high surrogate before a non-surrogate
      {{0xDE00, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd"},  // reversed pair
      {{'a', 0, 'b'}, std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.expected));
    const unsigned short none = 0;
    // data() of an empty vector may be a null pointer, for which fromUtf16() returns a null
    // string. Pointing at `none` with a count of 0 tests the empty, non-null case that the
    // isNull() check below expects.
    const TStr s = TStr::fromUtf16(row.units.empty() ? &none : row.units.data(), row.units.size());
    EXPECT_EQ(bytesOf(s), row.expected);
    EXPECT_FALSE(s.isNull());
    EXPECT_EQ(s.isAscii(), fromStd(row.expected).isAscii());
  }
  // A null pointer gives null before anything is read, whatever the count says.
  EXPECT_TRUE(TStr::fromUtf16(nullptr, 3).isNull());
}

TEST(TStr, Utf16RoundTripOfEveryCodePoint) {
  std::string text;
  // Takes every code point below U+0800 and then each 97th. As 97 is odd, the steps run through
  // all values of the low six bits, and so through all final bytes of the longer sequences.
  for (std::uint32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 97)) {
    // Surrogates have no valid UTF-8 form. Their bytes would be read as three separate characters
    // and come back as different text.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::u32string one(1, static_cast<char32_t>(cp));
    char buf[4];
    int n = 0;
    if (cp < 0x80) {
      buf[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
      buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // The text is encoded by hand, so a fault in the library's own encoder cannot cancel itself
      // out. For U+20AC the three bytes are E0 | 2 = E2, 80 | 02 = 82 and 80 | 2C = AC.
      buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      buf[n++] = static_cast<char>(0xF0 | (cp >> 18));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  const TStr s = fromStd(text);
  unsigned short* units = s.utf16_alloc();
  // The buffer does not carry its length, so the count comes from utf16Length(), which has to
  // agree with what utf16_alloc() wrote. The units are read in full here and can be freed
  // afterwards.
  const TStr back = TStr::fromUtf16(units, s.utf16Length());
  memory_free(units);
  EXPECT_TRUE(back == s);
}

// ---------------------------------------------------------------------------------------------
// Hash

TEST(TStrHash, EqualStringsHashAlike) {
  // Null and empty compare equal, so they have to hash alike, or a hash table would treat equal
  // keys as different.
  EXPECT_EQ(hash(TStr()), hash(TStr("")));
  EXPECT_EQ(hash(TStr()), hashBytes("", 0));
  EXPECT_EQ(hash(TStr("")), hashBytes(nullptr, 0));
  for (const char* text : {"a", "key", "abcdefghijklmn", "abcdefghijklmnopqrstuvwxyz0123456789"}) {
    SCOPED_TRACE(text);
    TStr built;
    for (const char* p = text; *p != '\0'; ++p) built += *p;
    TStr reserved;
    // Puts even a one-character key into a string with reserved room, while `built` grows byte by
    // byte. The hash may depend on the text alone, not on storage form or capacity.
    reserved.reserve(100);
    reserved += text;
    EXPECT_EQ(hash(TStr(text)), hash(built));
    EXPECT_EQ(hash(TStr(text)), hash(reserved));
    // The hash of a string is that of its raw bytes, so a lookup that has just a pointer and a
    // length finds the same entry.
    EXPECT_EQ(hash(TStr(text)), hashBytes(text, std::strlen(text)));
    EXPECT_EQ(hash(TStr(text)), hash(TStr(text))) << "stable within the process";
  }
}

TEST(TStrHash, FewCollisionsOnShortKeys) {
  // All 65536 two-byte strings and the one-byte strings: a 32-bit hash should give about
  // 0.5 collisions in expectation (Poisson: more than 6 once in about a million runs, as the
  // seed changes from run to run).
  std::vector<std::uint32_t> values;
  for (int a = 0; a < 256; ++a) {
    const char one[] = {static_cast<char>(a)};
    values.push_back(hashBytes(one, 1));
    for (int b = 0; b < 256; ++b) {
      const char two[] = {static_cast<char>(a), static_cast<char>(b)};
      values.push_back(hashBytes(two, 2));
    }
  }
  // Keys that differ only in length or by zero bytes must differ too (the zero strings of one
  // and two bytes are in the set already: counted twice, they would look like collisions).
  for (std::size_t n = 0; n <= 64; ++n) {
    if (n != 1 && n != 2) values.push_back(hashBytes(std::string(n, '\0').data(), n));
  }
  std::sort(values.begin(), values.end());
  // After sorting, unique leaves one of each value, so the difference counts the surplus: three
  // equal hashes count as two collisions.
  const auto collisions =
      values.size() -
      static_cast<std::size_t>(std::unique(values.begin(), values.end()) - values.begin());
  EXPECT_LE(collisions, 6u);
}

TEST(TStrHash, OneBitChangesAboutHalfTheOutput) {
  std::mt19937 rng(99);
  // The sizes lie on and next to 4, 8 and 16 bytes, where a hash that reads whole words changes
  // how it takes in the rest, with a few longer keys added.
  for (const std::size_t size : {1u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u, 100u}) {
    SCOPED_TRACE(size);
    double flipped = 0;
    int trials = 0;
    std::vector<int> perOutputBit(32, 0);
    for (int t = 0; t < 200; ++t) {
      std::string key(size, '\0');
      for (char& c : key) c = static_cast<char>(rng());
      const std::uint32_t base = hashBytes(key.data(), size);
      const std::size_t bit = rng() % (size * 8);
      // Flips exactly one bit of the key: bit 13, for example, is bit 5 of byte 1. The first hash
      // is taken before this, since the key is changed in place.
      key[bit / 8] = static_cast<char>(key[bit / 8] ^ (1 << (bit % 8)));
      const std::uint32_t changed = base ^ hashBytes(key.data(), size);
      flipped += __builtin_popcount(changed);
      for (int i = 0; i < 32; ++i) perOutputBit[i] += (changed >> i) & 1;
      ++trials;
    }
    // Half of the 32 output bits should change. The average over 200 trials has a standard
    // deviation of about 2.83 / 14.1 = 0.2, so a tolerance of 1.5 leaves chance failures very
    // unlikely.
    EXPECT_NEAR(flipped / trials, 16.0, 1.5);
    for (int i = 0; i < 32; ++i) {
      // Each output bit should flip in about 100 of the 200 trials, with a standard deviation of
      // about 7. The bounds of 50 and 150 are seven deviations away, so they catch a stuck bit and
      // not bad luck.
      EXPECT_GT(perOutputBit[i], 50) << "output bit " << i;
      EXPECT_LT(perOutputBit[i], 150) << "output bit " << i;
    }
  }
}

}  // namespace

// Construction from a byte count copies short texts by words: every length around the inline
// limit, a high byte at every position, the bytes in a block of exactly their size (for ASan).
TEST(TStr, FromBytesOfEveryShortLength) {
  for (std::size_t n = 0; n <= 20; ++n) {
    SCOPED_TRACE(n);
    std::vector<char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i);
    // data() of an empty vector may be null, which would make a null string. The literal keeps
    // length 0 an ordinary empty text.
    const char* data = n == 0 ? "" : bytes.data();
    const TStr plain(data, n);
    EXPECT_EQ(plain.byteLength(), n);
    EXPECT_TRUE(plain.isAscii());
    EXPECT_EQ(std::string(plain.toUtf8()), std::string(data, n)) << "NUL-terminated copy";
    for (std::size_t at = 0; at < n; ++at) {
      bytes[at] = '\xc3';
      const TStr high(bytes.data(), n);
      EXPECT_FALSE(high.isAscii()) << "high byte at " << at;
      // The C3 has no continuation byte after it, so it is invalid UTF-8, and still it must be
      // stored unchanged at each position.
      EXPECT_EQ(std::string(high.toUtf8(), high.byteLength()), std::string(bytes.data(), n));
      // Puts the letter back, so each round has a single high byte. Otherwise the earlier ones
      // would clear the ASCII flag and hide a position that the constructor fails to look at.
      bytes[at] = static_cast<char>('a' + at);
    }
  }
}

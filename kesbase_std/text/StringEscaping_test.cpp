// SPDX-License-Identifier: MIT
// Tests of the escaped string form: the escape table, every byte and every two-byte string,
// random texts (ASCII, UTF-8 of each sequence length, invalid bytes) with the invariant of the
// escaped text, and the decoder's reports on bad escapes.
#include "kesbase_std/text/StringEscaping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
using ::testing::IsEmpty;

std::string bytesOf(const TStr& s) { return std::string(s.toUtf8(), s.byteLength()); }
TStr strOf(const std::string& bytes) { return TStr(bytes.data(), bytes.size()); }

bool isPlain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Empty when `escaped` holds only letters, digits, "_", "-" and "!" followed by two lower-case
// hexadecimal digits; otherwise what is wrong and where.
std::string invariantBreach(const std::string& escaped) {
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    if (isPlain(c)) continue;
    if (c == '!' && i + 2 < escaped.size() && isLowerHex(escaped[i + 1]) &&
        isLowerHex(escaped[i + 2])) {
      i += 2;
      continue;
    }
    return "byte " + std::to_string(i) + " of \"" + escaped + "\"";
  }
  return {};
}

// The escaped text as the table defines it, computed independently of the encoder.
std::string expectedEscape(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (isPlain(c)) {
      out += ch;
    } else {
      out += '!';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

TEST(StringEscaping, EscapeTable) {
  DebugCapture capture;
  for (const auto& row : kesbase_vectors::kEscapeRows) {
    SCOPED_TRACE(row.escaped);
    const TStr escaped = marshalString(row.plain);
    EXPECT_EQ(bytesOf(escaped), row.escaped);
    EXPECT_EQ(bytesOf(unmarshalString(escaped)), row.plain);
  }
  EXPECT_THAT(capture.messages(), IsEmpty());
}

TEST(StringEscaping, EmptyAndNullGiveNull) {
  EXPECT_TRUE(marshalString(TStr()).isNull());
  EXPECT_TRUE(marshalString(TStr("")).isNull());
  EXPECT_TRUE(unmarshalString(TStr()).isEmpty());
  EXPECT_TRUE(unmarshalString(TStr("")).isEmpty());
}

TEST(StringEscaping, EveryByteValue) {
  DebugCapture capture;
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string one(1, static_cast<char>(b));
    const TStr escaped = marshalString(strOf(one));
    EXPECT_EQ(bytesOf(escaped), expectedEscape(one));
    EXPECT_EQ(escaped.byteLength(), isPlain(static_cast<unsigned char>(b)) ? 1u : 3u);
    EXPECT_EQ(bytesOf(unmarshalString(escaped)), one);
  }
  EXPECT_THAT(capture.messages(), IsEmpty());
}

TEST(StringEscaping, EveryTwoByteStringRoundTrips) {
  DebugCapture capture;
  int failures = 0;
  for (int a = 1; a < 256 && failures < 5; ++a) {
    for (int b = 1; b < 256 && failures < 5; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      const std::string escaped = bytesOf(marshalString(strOf(two)));
      const std::string back = bytesOf(unmarshalString(strOf(escaped)));
      if (escaped != expectedEscape(two) || back != two) {
        ADD_FAILURE() << a << ", " << b << ": \"" << escaped << "\" back to " << back.size()
                      << " bytes";
        ++failures;
      }
    }
  }
  EXPECT_THAT(capture.messages(), IsEmpty());
}

// Random texts of three kinds; each is escaped, checked against the invariant and decoded back.
TEST(StringEscaping, RandomTextsRoundTrip) {
  std::mt19937 random(20261222);
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random);
  };
  // A code point whose UTF-8 form has `length` bytes (no surrogate, nothing above U+10FFFF).
  auto codePoint = [&](int length) -> std::string {
    std::uint32_t cp = 0;
    switch (length) {
      case 1:
        cp = pick(1, 0x7F);
        break;
      case 2:
        cp = pick(0x80, 0x7FF);
        break;
      case 3:
        do cp = pick(0x800, 0xFFFF);
        while (cp >= 0xD800 && cp <= 0xDFFF);
        break;
      default:
        cp = pick(0x10000, 0x10FFFF);
        break;
    }
    std::string out;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
  };
  enum Kind { kAscii, kUtf8, kAnyBytes };
  DebugCapture capture;
  int failures = 0;
  for (int round = 0; round < 3000 && failures < 5; ++round) {
    const Kind kind = static_cast<Kind>(round % 3);
    const std::uint32_t size = pick(1, round % 50 == 0 ? 400 : 40);
    std::string text;
    for (std::uint32_t i = 0; i < size; ++i) {
      if (kind == kAscii) {
        text += static_cast<char>(pick(1, 0x7F));
      } else if (kind == kUtf8) {
        text += codePoint(static_cast<int>(pick(1, 4)));
      } else {
        text += static_cast<char>(pick(1, 0xFF));
      }
    }
    const std::string escaped = bytesOf(marshalString(strOf(text)));
    const std::string breach = invariantBreach(escaped);
    const std::string back = bytesOf(unmarshalString(strOf(escaped)));
    if (!breach.empty() || escaped.size() > 3 * text.size() || back != text) {
      ADD_FAILURE() << "round " << round << ": " << (breach.empty() ? "no round trip" : breach);
      ++failures;
    }
  }
  EXPECT_THAT(capture.messages(), IsEmpty());
}

TEST(StringEscaping, EscapedTextHoldsNoSeparator) {
  const std::string all = [] {
    std::string s;
    for (int b = 1; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  const std::string escaped = bytesOf(marshalString(strOf(all)));
  EXPECT_EQ(invariantBreach(escaped), "");
  for (char separator : std::string(",=:#. %")) {
    EXPECT_EQ(escaped.find(separator), std::string::npos) << separator;
  }
}

// The decoder by its byte rules, one byte at a time: a mark takes the next two bytes as hex
// digits (one at the very end); the first that are not stop the decoding with a report; a zero
// byte, as it stands or decoded, ends the text while later escapes are still checked. Returns
// the text and the digit text of the bad escape (empty when there is none).
std::pair<std::string, std::string> referenceDecode(const std::string& in, bool* badEscape) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  bool ended = false;
  *badEscape = false;
  for (std::size_t i = 0; i < in.size();) {
    char c = in[i];
    if (c != '!') {
      ++i;
    } else {
      const std::size_t digits = std::min<std::size_t>(2, in.size() - i - 1);
      const int hi = digits >= 1 ? hex(in[i + 1]) : -1;
      const int lo = digits == 2 ? hex(in[i + 2]) : 0;
      if (hi < 0 || lo < 0) {
        *badEscape = true;
        return {out, in.substr(i + 1, digits)};
      }
      c = static_cast<char>(digits == 2 ? hi * 16 + lo : hi);
      i += 1 + digits;
    }
    if (c == '\0') ended = true;
    if (!ended) out += c;
  }
  return {out, ""};
}

// The decoder's block and word loops against the byte rules: texts of every length up to 80
// (the word loop's tail, the block loops from 32 bytes) with marks, good and bad escapes, zero
// bytes and high bytes at random places; the text, its ASCII flag and the report must match.
TEST(StringUnescaping, DecodesByTheByteRulesAtEveryLengthAndPlace) {
  const std::vector<std::string> pieces = {
      "Z",        "09", "_-", "!41", "!2c", "!e2!82!ac", "!00", std::string(1, '\0'),
      "\xc3\xa9", "!",  "!4", "!zz", "!G1", "plain text"};
  std::mt19937 random(20261226);
  int failures = 0;
  for (int round = 0; round < 20000 && failures < 5; ++round) {
    const std::size_t length = random() % 81;
    std::string in;
    while (in.size() < length) {
      // Mostly plain bytes, so that runs of every length meet a mark at every offset.
      if (random() % 4 != 0) {
        in += static_cast<char>('a' + random() % 26);
      } else {
        in += pieces[random() % pieces.size()];
      }
    }
    in.resize(length);
    bool bad = false;
    const auto [expected, digits] = referenceDecode(in, &bad);
    DebugCapture capture;
    const TStr decoded = unmarshalString(strOf(in));
    const bool ascii = std::all_of(expected.begin(), expected.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::vector<std::string> reports;
    if (bad) {
      reports.push_back("Error Could not decode escape in string: " + in + " (" + digits + ")");
    }
    if (bytesOf(decoded) != expected || decoded.isAscii() != ascii ||
        capture.messages() != reports) {
      ADD_FAILURE() << "round " << round << ": input of " << in.size() << " bytes \"" << in
                    << "\" gave \"" << bytesOf(decoded) << "\"";
      ++failures;
    }
  }
}

TEST(StringUnescaping, TextsThatDecodeWithoutReport) {
  for (const auto& row : kesbase_vectors::kUnescapeRows) {
    SCOPED_TRACE(row.escaped);
    DebugCapture capture;
    EXPECT_EQ(bytesOf(unmarshalString(row.escaped)), row.plain);
    EXPECT_THAT(capture.messages(), IsEmpty());
  }
}

TEST(StringUnescaping, DecodedBytesNeedNotBeUtf8) {
  DebugCapture capture;
  EXPECT_EQ(bytesOf(unmarshalString("!ff!c3")), "\xFF\xC3");
  EXPECT_EQ(bytesOf(unmarshalString("a!80b")),
            "a\x80"
            "b");
  EXPECT_THAT(capture.messages(), IsEmpty());
}

// Regression: digit text holding a sign or a blank ("!-1", "!+f", "! f") used to be read by the
// general number reader and turned into a byte; it is a bad escape. The report's placeholders
// are filled in one pass, so an input holding "%1" or "%2" still gives the right message.
TEST(StringUnescaping, BadEscapesReportAndKeepTheDecodedPrefix) {
  for (const auto& row : kesbase_vectors::kBadEscapeRows) {
    SCOPED_TRACE(row.escaped);
    DebugCapture capture;
    EXPECT_EQ(bytesOf(unmarshalString(row.escaped)), row.decoded);
    const std::string expected = std::string("Error Could not decode escape in string: ") +
                                 row.escaped + " (" + row.digits + ")";
    EXPECT_THAT(capture.messages(), ElementsAre(expected));
  }
}

TEST(StringUnescaping, OnlyTheFirstBadEscapeIsReported) {
  DebugCapture capture;
  EXPECT_EQ(bytesOf(unmarshalString("ok!zz!yy")), "ok");
  EXPECT_THAT(capture.messages(),
              ElementsAre("Error Could not decode escape in string: ok!zz!yy (zz)"));
}

TEST(StringUnescaping, LongInputsReportTheWholeText) {
  const std::string prefix(300, 'x');
  const std::string input = prefix + "!q" + std::string(40, 'y');
  DebugCapture capture;
  EXPECT_EQ(bytesOf(unmarshalString(strOf(input))), prefix);
  EXPECT_THAT(capture.messages(),
              ElementsAre("Error Could not decode escape in string: " + input + " (q" + "y)"));
}

}  // namespace

namespace {

// The report overload: the same result and the same logged texts as the plain call, and one
// entry per loss at the byte it concerns. A zero byte counts only before the escape that stops
// decoding.
TEST(StringUnescaping, ReportNamesEachLossAtItsByte) {
  struct Row {
    std::string text;
    std::string decoded;
    std::vector<std::pair<eTextLoss, std::size_t>> entries;
  };
  const std::vector<Row> rows = {
      {"two!20words", "two words", {}},
      {"a b.c", "a b.c", {}},
      {"a!4", std::string("a\x04"), {}},
      {"a!zzb", "a", {{eLossBadEscape, 1}}},
      {"a!", "a", {{eLossBadEscape, 1}}},
      {"ab!00cd", "ab", {{eLossZeroByte, 2}}},
      {"ab!0", "ab", {{eLossZeroByte, 2}}},
      {std::string("ab\0cd", 5), "ab", {{eLossZeroByte, 2}}},
      {"x!00y!zz", "x", {{eLossZeroByte, 1}, {eLossBadEscape, 5}}},
      {"x!zz!00", "x", {{eLossBadEscape, 1}}},
      // Past the block loops' first blocks: the loss is found where they hand over.
      {std::string(40, 'a') + "!00" + std::string(40, 'b'),
       std::string(40, 'a'),
       {{eLossZeroByte, 40}}},
      {std::string(40, 'a') + "!41" + std::string(40, 'b') + "!zz",
       std::string(40, 'a') + "A" + std::string(40, 'b'),
       {{eLossBadEscape, 83}}},
      {std::string(50, 'a') + std::string(1, '\0') + std::string(40, 'b'),
       std::string(50, 'a'),
       {{eLossZeroByte, 50}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const TStr text(row.text.data(), row.text.size());
    std::vector<std::string> plainLog;
    {
      DebugCapture capture;
      EXPECT_EQ(bytesOf(unmarshalString(text)), row.decoded);
      plainLog = capture.messages();
    }
    DebugCapture capture;
    KESTextReport report;
    EXPECT_EQ(bytesOf(unmarshalString(text, report)), row.decoded);
    EXPECT_EQ(capture.messages(), plainLog);
    ASSERT_EQ(report.count(), static_cast<std::int32_t>(row.entries.size()));
    for (std::size_t i = 0; i < row.entries.size(); ++i) {
      const KESTextReport::Entry& e = report.at(static_cast<std::int32_t>(i));
      EXPECT_EQ(e.loss, row.entries[i].first);
      EXPECT_EQ(e.offset, row.entries[i].second);
      EXPECT_EQ(e.item, 0);
    }
  }
}

}  // namespace

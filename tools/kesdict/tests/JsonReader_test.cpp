// SPDX-License-Identifier: MIT
// The JSON reader: what it accepts and refuses (RFC 8259), the events it hands on, and depth
// without recursion.
#include "JsonReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

/// Writes each event as a short token, so a table can state what a reader hands on.
class Recorder : public kesdict::JsonHandler {
 public:
  // Grows over one read, so every table row needs a fresh Recorder. Each token ends in a space,
  // which is why the expected strings do too.
  std::string events;

  // The offset is that of the opening bracket in the raw input, so a leading byte order mark
  // counts: the object after it begins at 3.
  void beginContainer(bool object, std::size_t begin) override {
    events += (object ? "{@" : "[@") + std::to_string(begin) + " ";
  }
  // The offset is one past the closing bracket: "{}" ends at 2.
  void endContainer(bool object, std::size_t end) override {
    events += (object ? "}@" : "]@") + std::to_string(end) + " ";
  }
  // The key's two offsets are left out of the token, so the tables do not check them.
  void key(const std::string& text, bool hasZero, std::size_t, std::size_t) override {
    events += "k:" + printable(text) + (hasZero ? "(0)" : "") + " ";
  }
  // The range is half-open and takes in a string's quotes: "top" with its quotes spans 0-5.
  void scalar(Scalar kind, const std::string& text, bool hasZero, std::size_t begin,
              std::size_t end) override {
    // Indexed by the numeric value of Scalar, so the order here must match the enum's.
    static const char* const names[] = {"null", "true", "false", "n:", "s:"};
    events += names[static_cast<int>(kind)] + printable(text) + (hasZero ? "(0)" : "") + "@" +
              std::to_string(begin) + "-" + std::to_string(end) + " ";
  }

 private:
  // Spells a NUL as backslash and zero, because a real one would end the expected C string early
  // in the comparison.
  static std::string printable(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return out;
  }
};

struct Accepted {
  const char* json;
  const char* events;
};

TEST(JsonReader, HandsOnEveryPartInOrderWithItsBytes) {
  // Offsets count source bytes, not decoded ones: four six-byte escapes and two quotes span 1-27,
  // though the text decodes to nine bytes. 1e999 passes because a number is handed on as its
  // spelling, even beyond a double's range.
  const Accepted cases[] = {
      {"{}", "{@0 }@2 "},
      {"\xEF\xBB\xBF{}", "{@3 }@5 "},
      {" [ ] ", "[@1 ]@4 "},
      {R"({"a":1,"b":[true,false,null],"c":{}})",
       "{@0 k:a n:1@5-6 k:b [@11 true@12-16 false@17-22 null@23-27 ]@28 k:c {@33 }@35 }@36 "},
      {R"(["\"\\\/\b\f\n\r\t"])", "[@0 s:\"\\/\b\f\n\r\t@1-19 ]@20 "},
      {R"(["\u00e9\u20ac\ud83d\ude00"])", "[@0 s:é€😀@1-27 ]@28 "},
      {R"({"k\u0000":"v\u0000"})", "{@0 k:k\\0(0) s:v\\0(0)@11-20 }@21 "},
      {"[-0,1.5e+3,2E-2,0.25]", "[@0 n:-0@1-3 n:1.5e+3@4-10 n:2E-2@11-15 n:0.25@16-20 ]@21 "},
      {"[1e999]", "[@0 n:1e999@1-6 ]@7 "},
      {"\"top\"", "s:top@0-5 "},
      {"{\n\"a\":\t\"\xc3\xa9\"\r\n}", "{@0 k:a s:\xc3\xa9@7-11 }@14 "},
  };
  for (const Accepted& c : cases) {
    Recorder r;
    kesdict::JsonError error;
    EXPECT_TRUE(kesdict::readJson(c.json, r, error)) << c.json << ": " << error.what;
    EXPECT_EQ(r.events, c.events) << c.json;
  }
}

struct Refused {
  const char* json;
  // Both count from 1, and the column restarts after a newline. Input that stops early is reported
  // one past its end: "{" gives column 2.
  std::size_t line, column;
};

TEST(JsonReader, RefusesWhatIsNotJsonNamingWhere) {
  const Refused cases[] = {
      {"", 1, 1},
      {"{", 1, 2},
      {"[1,]", 1, 4},
      {"{,}", 1, 2},
      {"{\"a\" 1}", 1, 6},
      {"{\"a\":}", 1, 6},
      {"[01]", 1, 3},
      {"[1.]", 1, 4},
      {"[-]", 1, 3},
      {"[1e]", 1, 4},
      {"[+1]", 1, 2},
      {"[.5]", 1, 2},
      {"[nul]", 1, 2},
      {"[True]", 1, 2},
      {"[\"a\\x\"]", 1, 5},
      {"[\"\\u12\"]", 1, 5},
      {"[\"\\ud800\"]", 1, 9},
      {"[\"\\udc00\"]", 1, 9},
      {"[\"\\ud800\\u0041\"]", 1, 15},
      {"[\"a\nb\"]", 1, 4},
      {"[\"\xff\"]", 1, 3},
      {"[\"\xc0\xaf\"]", 1, 3},
      {"[\"\xed\xa0\x80\"]", 1, 3},
      {"[\"\xf4\x90\x80\x80\"]", 1, 3},
      {"[\"abc", 1, 6},
      {"{} {}", 1, 4},
      {"[1]\n\n x", 3, 2},
      {"{\"a\":1,\n \"b\":2,\n 3}", 3, 2},
  };
  for (const Refused& c : cases) {
    Recorder r;
    kesdict::JsonError error;
    EXPECT_FALSE(kesdict::readJson(c.json, r, error)) << c.json;
    EXPECT_EQ(error.line, c.line) << c.json << ": " << error.what;
    EXPECT_EQ(error.column, c.column) << c.json << ": " << error.what;
    // The wording is left free; only its presence is required.
    EXPECT_FALSE(error.what.empty()) << c.json;
  }
}

TEST(JsonReader, ReadsAMillionLevelsWithoutRecursion) {
  constexpr std::size_t kLevels = 1000000;
  const std::string json = std::string(kLevels, '[') + std::string(kLevels, ']');
  kesdict::JsonError error;
  struct Depth : kesdict::JsonHandler {
    std::size_t depth = 0, deepest = 0, ends = 0;
    // Increments before comparing, so the container just opened counts: "[[" gives 2.
    void beginContainer(bool, std::size_t) override { deepest = std::max(deepest, ++depth); }
    void endContainer(bool, std::size_t) override {
      --depth;
      ++ends;
    }
    void key(const std::string&, bool, std::size_t, std::size_t) override {}
    void scalar(Scalar, const std::string&, bool, std::size_t, std::size_t) override {}
  } handler;
  // Stops here on failure, since the counts below mean nothing after a partial read.
  ASSERT_TRUE(kesdict::readJson(json, handler, error)) << error.what;
  EXPECT_EQ(handler.deepest, kLevels);
  EXPECT_EQ(handler.ends, kLevels);
}

}  // namespace

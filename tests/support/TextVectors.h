// SPDX-License-Identifier: MIT
// Vectors of the text layer shared by the unit tests, the benchmarks and the fuzz seeds: the
// escape table, bad escapes with their reports, well-formed and malformed string-list texts and
// the shapes of the split-join family. Plain aggregates of C strings, so any C++17 program can
// use them without the test framework. Texts are UTF-8; "" in a piece means an empty (null)
// piece.
#ifndef TESTS_SUPPORT_TEXTVECTORS_H
#define TESTS_SUPPORT_TEXTVECTORS_H

#include <cstddef>

namespace kesbase_vectors {

/// A string and its escaped text.
struct EscapeRow {
  const char* plain;
  const char* escaped;
};

// clang-format off
inline constexpr EscapeRow kEscapeRows[] = {
    {"x-y_Z09",          "x-y_Z09"},
    {"abcXYZ",           "abcXYZ"},
    {"two words",        "two!20words"},
    {"a.b",              "a!2eb"},
    {"100%",             "100!25"},
    {"!",                "!21"},
    {"!!",               "!21!21"},
    {"\xC3\xA9",         "!c3!a9"},                // é: one escape per UTF-8 byte
    {"caf\xC3\xA9",      "caf!c3!a9"},
    {"\xE2\x82\xAC",     "!e2!82!ac"},             // €
    {"\xF0\x9F\x98\x80", "!f0!9f!98!80"},          // U+1F600
    {"a,b=c:d#e",        "a!2cb!3dc!3ad!23e"},     // the separators of the list and dictionary texts
    {"%1 %2",            "!251!20!252"},
    {"\t\r\n",           "!09!0d!0a"},
    {"\x01\x7F",         "!01!7f"},
    {"\xFF\xFE\x80",     "!ff!fe!80"},             // bytes that are no UTF-8 are escaped alike
    {"~`'\"\\/",         "!7e!60!27!22!5c!2f"},
    {"A_-z",             "A_-z"},
};
// clang-format on

/// An escaped text that decodes without a report.
struct UnescapeRow {
  const char* escaped;
  const char* plain;
};

// clang-format off
inline constexpr UnescapeRow kUnescapeRows[] = {
    {"!41!42",      "AB"},
    {"a b",         "a b"},              // an unescaped blank passes through
    {"a.b,c",       "a.b,c"},
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // unescaped UTF-8 passes through
    {"!C3!A9",      "\xC3\xA9"},         // upper-case digits read back too
    {"!c3!a9",      "\xC3\xA9"},
    {"ab!00cd",     "ab"},               // a decoded zero byte ends the text
    {"!00",         ""},
    {"a!4",         "a\x04"},            // one digit at the very end is a byte
    {"!f",          "\x0f"},
    {"!2e!2E",      ".."},
    {"",            ""},
};
// clang-format on

/// An escaped text with a bad escape: the decoder reports
/// "Error Could not decode escape in string: <escaped> (<digits>)" and returns `decoded`.
struct BadEscapeRow {
  const char* escaped;
  const char* decoded;
  const char* digits;
};

// clang-format off
inline constexpr BadEscapeRow kBadEscapeRows[] = {
    {"a!zzb",     "a",   "zz"},
    {"a!",        "a",   ""},        // the mark at the very end
    {"!",         "",    ""},
    {"ab!4z",     "ab",  "4z"},
    {"!-1",       "",    "-1"},      // a sign is no hexadecimal digit
    {"!+f",       "",    "+f"},
    {"! f",       "",    " f"},      // nor is a blank
    {"!f ",       "",    "f "},
    {"x!0x10",    "x",   "0x"},
    {"!41!-",     "A",   "-"},
    {"%1!zz%2",   "%1",  "zz"},      // placeholders in the input stay as they are
    {"%2!g%1",    "%2",  "g%"},
    {"ab!00cd!q", "ab",  "q"},       // still checked after a decoded zero byte
};
// clang-format on

/// A string list: `count` elements and its list text.
struct ListRow {
  const char* text;
  int count;
  const char* elements[4];
};

// clang-format off
inline constexpr ListRow kListRows[] = {
    {"#0:",                0, {}},
    {"#1:",                1, {""}},
    {"#2:,",               2, {"", ""}},
    {"#2:red,blue",        2, {"red", "blue"}},
    {"#2:a,",              2, {"a", ""}},
    {"#2:,a",              2, {"", "a"}},
    {"#3:a,,b",            3, {"a", "", "b"}},
    {"#2:x!2cy,z",         2, {"x,y", "z"}},
    {"#1:two!20words",     1, {"two words"}},
    {"#4:!23,!3a,!c3!a9,!25", 4, {"#", ":", "\xC3\xA9", "%"}},
};
// clang-format on

/// Texts that are no well-formed list text: each reads as one element holding the text itself.
// clang-format off
inline constexpr const char* kMalformedListTexts[] = {
    "hello",
    "x2:a,b",           // no mark first
    "two!20words",      // escapes of a fallen-back text are not decoded
    "a#1:b",
    ":",
    ",",
    "#",
    "#5",               // no colon
    "#x:y",             // the count does not convert
    "#:",
    "#:a",
    "# 1:a",
    "#1 :a",
    "#0x1:a",
    "#99999999999:a",   // beyond 32 bits
    "#2:a",             // two announced, one field
    "#1:a,b",
    "#3:a,b",
    "#0:x",             // none announced, a field given
    "#0:,",
    "#-1:",
    "#-2:a,b",
};
// clang-format on

/// One step of stringPopFront: the piece it returns ("" for a null piece) and what stays.
struct PopFrontRow {
  const char* text;
  const char* separator;
  const char* piece;
  const char* rest;
};

// clang-format off
inline constexpr PopFrontRow kPopFrontRows[] = {
    {"key.rest",      ".",            "key",       "rest"},
    {"plain",         ".",            "plain",     ""},
    {".x",            ".",            "",          "x"},
    {"x.",            ".",            "x",         ""},
    {"a..b",          ".",            "a",         ".b"},
    {"a, b",          ", ",           "a",         " b"},        // one character dropped
    {"\xC3\xA9.x",    ".",            "\xC3\xA9",  "x"},
    {"a\xC3\xA9" "b", "\xC3\xA9",     "a",         "b"},         // a two-byte separator is one character
    {"a\xC3\xA9!b",   "\xC3\xA9!",    "a",         "!b"},
    // Separators that are no UTF-8 match only whole characters, never bytes inside one.
    {"a\xC3\xA9",     "\xC3",         "a\xC3\xA9",  ""},
    {"\xC3\xA9\xA9x", "\xA9",         "\xC3\xA9",   "x"},
};
// clang-format on

/// A text, a separator and the pieces stringSplit gives ("" for a null piece).
struct SplitRow {
  const char* text;
  const char* separator;
  int count;
  const char* pieces[4];
};

// clang-format off
inline constexpr SplitRow kSplitRows[] = {
    {"",                  ".",  0, {}},
    {"a",                 ".",  1, {"a"}},
    {"a.b",               ".",  2, {"a", "b"}},
    {".a",                ".",  2, {"", "a"}},
    {"a..b",              ".",  3, {"a", "", "b"}},
    {"a.",                ".",  1, {"a"}},
    {"a..",               ".",  2, {"a", ""}},
    {".",                 ".",  1, {""}},
    {"..",                ".",  2, {"", ""}},
    {"window.width",      ".",  2, {"window", "width"}},
    {"a,,b",              ",",  3, {"a", "", "b"}},
    {"a,b,",              ",",  2, {"a", "b"}},
    {",",                 ",",  1, {""}},
    {"a, b, c",           ", ", 3, {"a", " b", " c"}},
    {", x",               ", ", 2, {"", " x"}},
    {"a,b",               ", ", 1, {"a,b"}},
    {"a\xC3\xA9" "b\xC3\xA9" "c", "\xC3\xA9", 3, {"a", "b", "c"}},
    {"\xC3\xA9" "a\xC3\xA9", "\xC3\xA9", 2, {"", "a"}},
    {"a\xE2\x86\x92" "b\xE2\x86\x92", "\xE2\x86\x92", 2, {"a", "b"}},
    {"\xE6\x97\xA5\xE6\x9C\xAC.\xE8\xAA\x9E", ".", 2, {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE8\xAA\x9E"}},
    {"a-very-long-key-without-any-dot", ".", 1, {"a-very-long-key-without-any-dot"}},
    {"a\xC3\xA9.b\xC3",   "\xC3", 1, {"a\xC3\xA9.b"}},        // no UTF-8: whole characters only
    {"\xC3\xA9\xA9x\xA9", "\xA9", 2, {"\xC3\xA9", "x"}},
};
// clang-format on

template <class T, std::size_t N>
constexpr std::size_t countOf(const T (&)[N]) {
  return N;
}

}  // namespace kesbase_vectors

#endif  // TESTS_SUPPORT_TEXTVECTORS_H

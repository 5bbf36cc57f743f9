// SPDX-License-Identifier: MIT
// The JSON reader: a loop over the input with an explicit stack of open containers.
#include "JsonReader.h"

#include <cstdint>
#include <vector>

namespace kesdict {
namespace {

// Parses one JSON value in a single forward pass and tells the handler of keys, scalars and
// container edges as it meets them. readJson builds a Reader and run drives it: value and member
// consume input at pos, while the stack in run decides which separator or closing bracket may come
// next. The helpers return false with problem set and pos left at the offending place, which fail
// then turns into a line and column. A Reader serves one run, since nothing resets its position.
class Reader {
 public:
  Reader(std::string_view text, JsonHandler& handler) : in(text), handler(handler) {}

  bool run(JsonError& error) {
    // One byte, '{' or '[', for each container not yet closed.
    std::vector<char> open;
    // A byte order mark, as editors on Windows write one, is not part of the value.
    if (in.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    skipSpace();
    if (!value(open)) return fail(error);
    for (;;) {
      skipSpace();
      if (open.empty()) {
        if (pos != in.size()) return fail(error, "unexpected text after the JSON value");
        return true;
      }
      const bool object = open.back() == '{';
      const char close = object ? '}' : ']';
      // Cleared at once, so the flag covers only the step right after an opening bracket. In
      // [[],1] the inner list closes on that step, and the outer one then rightly demands a comma.
      const bool first = justOpened;
      justOpened = false;
      // A closing bracket is accepted only here, before the comma is consumed. In [1,] the comma
      // leads straight to value(), which rejects the bracket.
      if (pos < in.size() && in[pos] == close) {
        ++pos;
        open.pop_back();
        handler.endContainer(object, pos);
        continue;
      }
      if (!first) {
        if (pos == in.size()) {
          return fail(error,
                      std::string("unexpected end of input; expected ',' or '") + close + "'");
        }
        if (in[pos] != ',') return fail(error, std::string("expected ',' or '") + close + "'");
        ++pos;
        skipSpace();
      }
      if (object && !member()) return fail(error);
      if (!value(open)) return fail(error);
    }
  }

 private:
  std::string_view in;
  JsonHandler& handler;
  std::size_t pos = 0;
  std::size_t line = 1;
  std::size_t lineStart = 0;  ///< offset of the first byte of `line`
  bool justOpened = false;    ///< the last value() opened a container
  std::string problem;
  std::string text;  ///< the string being decoded

  bool fail(JsonError& error, const std::string& what = std::string()) {
    error.line = line;
    error.column = pos - lineStart + 1;
    error.what = what.empty() ? problem : what;
    return false;
  }

  // Records only the reason; the position is taken later from pos, so callers must not move pos
  // after this.
  bool failHere(const char* what) {
    problem = what;
    return false;
  }

  /// Line breaks occur only between tokens (a string cannot hold a raw one), so counting them
  /// here keeps the position of every error.
  void skipSpace() {
    while (pos < in.size()) {
      const char c = in[pos];
      if (c == '\n') {
        ++line;
        lineStart = pos + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++pos;
    }
  }

  /// A key, its colon, and the space before the value.
  bool member() {
    if (pos == in.size()) return failHere("unexpected end of input; expected a key");
    if (in[pos] != '"') return failHere("expected a key (a string)");
    const std::size_t begin = pos;
    bool hasZero = false;
    if (!string(hasZero)) return false;
    // The event goes out before the colon is checked, so a handler can receive a key whose value
    // never follows because the input fails.
    handler.key(text, hasZero, begin, pos);
    skipSpace();
    if (pos == in.size() || in[pos] != ':') return failHere("expected ':' after the key");
    ++pos;
    skipSpace();
    return true;
  }

  bool value(std::vector<char>& open) {
    if (pos == in.size()) return failHere("unexpected end of input; expected a value");
    const std::size_t begin = pos;
    const char c = in[pos];
    if (c == '{' || c == '[') {
      ++pos;
      open.push_back(c);
      // Only the bracket is consumed here; run() reads the contents on its next turns, which is
      // what avoids recursion.
      justOpened = true;
      handler.beginContainer(c == '{', begin);
      return true;
    }
    if (c == '"') {
      bool hasZero = false;
      if (!string(hasZero)) return false;
      handler.scalar(JsonHandler::Scalar::kString, text, hasZero, begin, pos);
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number(begin);
    for (const auto& [word, kind] :
         {std::pair{std::string_view("null"), JsonHandler::Scalar::kNull},
          std::pair{std::string_view("true"), JsonHandler::Scalar::kTrue},
          std::pair{std::string_view("false"), JsonHandler::Scalar::kFalse}}) {
      // What follows the word is not looked at: nullx yields a null event, and run() then fails at
      // the x.
      if (in.substr(pos, word.size()) == word) {
        pos += word.size();
        handler.scalar(kind, std::string(), false, begin, pos);
        return true;
      }
    }
    return failHere("expected a value");
  }

  bool digits() {
    const std::size_t start = pos;
    while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9') ++pos;
    return pos > start;
  }

  bool number(std::size_t begin) {
    if (in[pos] == '-') ++pos;
    // A leading zero stands alone. For 01 the number ends after the 0, and run() reports the 1 as
    // unexpected.
    if (pos < in.size() && in[pos] == '0') {
      ++pos;
    } else if (!digits()) {
      return failHere("a number needs a digit after '-'");
    }
    if (pos < in.size() && in[pos] == '.') {
      ++pos;
      if (!digits()) return failHere("a number needs a digit after '.'");
    }
    if (pos < in.size() && (in[pos] == 'e' || in[pos] == 'E')) {
      ++pos;
      if (pos < in.size() && (in[pos] == '+' || in[pos] == '-')) ++pos;
      if (!digits()) return failHere("a number needs a digit in its exponent");
    }
    handler.scalar(JsonHandler::Scalar::kNumber, std::string(in.substr(begin, pos - begin)), false,
                   begin, pos);
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  /// Four hexadecimal digits after "\u".
  bool codeUnit(std::uint32_t& unit) {
    // pos never exceeds in.size(), so the subtraction cannot wrap.
    if (in.size() - pos < 4) return failHere("\\u needs four hexadecimal digits");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(in[pos + i]);
      if (h < 0) return failHere("\\u needs four hexadecimal digits");
      // Each digit shifts the earlier ones up four bits: 00e9 gives 0, 0, 14, then 14 * 16 + 9 =
      // 233.
      unit = unit << 4 | static_cast<std::uint32_t>(h);
    }
    pos += 4;
    return true;
  }

  // Encodes a code point as UTF-8; string() has already ruled out lone surrogates. U+00E9 becomes
  // 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
  void append(std::uint32_t cp) {
    if (cp < 0x80) {
      text += static_cast<char>(cp);
    } else if (cp < 0x800) {
      text += static_cast<char>(0xC0 | cp >> 6);
      text += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      text += static_cast<char>(0xE0 | cp >> 12);
      text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | cp >> 18);
      text += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  /// A string literal at pos, decoded into `text`.
  bool string(bool& hasZero) {
    // The buffer is shared by keys and string values and handed out by reference, so a handler
    // must copy what it wants to keep past the event.
    text.clear();
    ++pos;  // the opening quote
    for (;;) {
      if (pos == in.size()) return failHere("unexpected end of input inside a string");
      // Unsigned, because a signed char would make bytes from 0x80 up negative and catch them in
      // the control character test.
      const auto c = static_cast<unsigned char>(in[pos]);
      if (c == '"') {
        ++pos;
        return true;
      }
      if (c < 0x20) return failHere("a control character must be escaped inside a string");
      if (c >= 0x80) {
        const std::size_t n = utf8Length(in, pos);
        if (n == 0) return failHere("a string holds bytes that are not UTF-8");
        text.append(in.substr(pos, n));
        pos += n;
        continue;
      }
      if (c != '\\') {
        text += static_cast<char>(c);
        ++pos;
        continue;
      }
      if (++pos == in.size()) return failHere("unexpected end of input inside a string");
      const char e = in[pos++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          text += e;
          break;
        case 'b':
          text += '\b';
          break;
        case 'f':
          text += '\f';
          break;
        case 'n':
          text += '\n';
          break;
        case 'r':
          text += '\r';
          break;
        case 't':
          text += '\t';
          break;
        case 'u': {
          std::uint32_t unit = 0;
          if (!codeUnit(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF)
            return failHere("a low surrogate without a high one");
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (in.substr(pos, 2) != "\\u") return failHere("a high surrogate without a low one");
            pos += 2;
            if (!codeUnit(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return failHere("a high surrogate without a low one");
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // largest pair, DBFF DFFF, gives 0x10FFFF, so append() needs at most four bytes.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          // A raw zero byte is refused above as a control character, so an escape is the only way
          // to get here. The zero is still appended to the text.
          if (unit == 0) hasZero = true;
          append(unit);
          break;
        }
        default:
          // Steps back onto the escape letter so that the error column points at it.
          --pos;
          return failHere("an unknown escape inside a string");
      }
    }
  }
};

}  // namespace

// The lead byte fixes the length and narrows the second byte's range; later bytes need only be
// 0x80 to 0xBF. The caller must ensure i < s.size(), as the lead is read unchecked.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  // Leads C0 and C1 are left out because they could only encode values below 0x80, which take one
  // byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The length test must come first: it keeps b(1), and b(k) in the loop, inside the text when a
  // sequence is cut off at the end.
  if (s.size() - i < n || b(1) < low || b(1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  }
  return n;
}

bool readJson(std::string_view text, JsonHandler& handler, JsonError& error) {
  return Reader(text, handler).run(error);
}

}  // namespace kesdict

// SPDX-License-Identifier: MIT
// A JSON reader (RFC 8259) that hands what it reads to a handler as events, in input order.
//
// It holds no tree and never recurses: nesting costs one byte of its own stack per level, so
// any depth of arrays and objects is read in time and memory linear in the input. Every
// event carries the byte range of what it concerns, so a handler can quote an excerpt of a
// value it leaves out. Strings arrive decoded (escapes resolved, UTF-8 checked); numbers
// arrive as their text, for the handler to convert as it sees fit.
#ifndef KESDICT_JSONREADER_H
#define KESDICT_JSONREADER_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kesdict {

/// What the reader hands on. `begin` and `end` are byte offsets into the input.
class JsonHandler {
 public:
  enum class Scalar { kNull, kTrue, kFalse, kNumber, kString };

  virtual ~JsonHandler() = default;
  /// An object or array starts at `begin`.
  virtual void beginContainer(bool object, std::size_t begin) = 0;
  /// The container opened last ends just before `end`.
  virtual void endContainer(bool object, std::size_t end) = 0;
  /// The next member's key of the innermost object; `hasZero` when it holds a U+0000.
  virtual void key(const std::string& text, bool hasZero, std::size_t begin, std::size_t end) = 0;
  /// A value that is not a container: `text` is the decoded string for kString, the number's
  /// own text for kNumber, empty otherwise.
  virtual void scalar(Scalar kind, const std::string& text, bool hasZero, std::size_t begin,
                      std::size_t end) = 0;
};

/// The length of the well-formed UTF-8 sequence that starts at s[i] (1 for ASCII), or 0 when the
/// bytes there are not UTF-8 (overlong forms, surrogates and code points above U+10FFFF are not).
std::size_t utf8Length(std::string_view s, std::size_t i);

/// Where and why the input is not JSON.
struct JsonError {
  std::size_t line = 0;    ///< 1-based
  std::size_t column = 0;  ///< 1-based, in bytes
  std::string what;
};

/// Reads all of `text` as one JSON value (after a UTF-8 byte order mark, if there is one),
/// handing every part of it to `handler`. Returns false and fills `error` at the first thing
/// that is not JSON (events up to it have been handed on).
bool readJson(std::string_view text, JsonHandler& handler, JsonError& error);

}  // namespace kesdict

#endif  // KESDICT_JSONREADER_H

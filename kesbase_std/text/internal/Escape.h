// SPDX-License-Identifier: MIT
// The escaping loop of marshalString, for writers that escape straight into a text they are
// building (the value and dictionary text form), without a temporary per field. The text layer's
// interface to the dictionary layer above it; not installed.
#ifndef KESBASE_STD_TEXT_INTERNAL_ESCAPE_H
#define KESBASE_STD_TEXT_INTERNAL_ESCAPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "wexautil/TStr.h"

namespace kesbase_text {

/// The room escapeInto needs for `byteCount` bytes: the worst case (every byte escaped) plus two
/// bytes of slack, as each step stores three bytes and keeps one or three. Raises
/// std::bad_alloc for a size no string can hold.
inline std::size_t escapedRoom(std::size_t byteCount) {
  const std::uint64_t worst = std::uint64_t{byteCount} * 3 + 2;
  if (worst >= 0xFFFFFFFFu) throw std::bad_alloc();
  return static_cast<std::size_t>(worst);
}

/// Writes the escaped form of `byteCount` bytes at `out`, which has escapedRoom(byteCount)
/// bytes of room, and returns the end of what it wrote.
char* escapeInto(char* out, const char* bytes, std::size_t byteCount);

/// Appends the escaped form of `byteCount` bytes to `out`.
void appendEscaped(TStr& out, const char* bytes, std::size_t byteCount);
/// Where the decoding of an escaped field lost something, as offsets into it; kNone for none.
/// The decoders fill it in when given one, on their slow paths only.
struct EscapeLosses {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t badEscape = kNone;  ///< the mark of the escape where decoding stopped
  std::size_t zeroByte = kNone;   ///< the first zero byte decoded (raw, or the mark of "!00"),
                                  ///< which ends the text
};

/// unmarshalString of `byteCount` bytes that need not be a TStr of their own (a field inside a
/// longer line); reports name those bytes.
TStr unescapeBytes(const char* bytes, std::size_t byteCount, EscapeLosses* losses = nullptr);
/// The same, decoded to `out`, which has room for `byteCount` bytes (the decoded text is never
/// longer than its escaped form); returns the decoded size and tells whether it is all ASCII.
/// With `losses`, also where the text was cut.
std::size_t unescapeInto(char* out, const char* bytes, std::size_t byteCount, bool* ascii,
                         EscapeLosses* losses = nullptr);
/// True when `byteCount` escaped bytes decode to themselves: no escape mark and no zero byte
/// (which ends a decoded text). Such a field is used as it stands, with no decoding pass; most
/// fields of a line are (numbers, flags, words).
inline bool decodesToItself(const char* bytes, std::size_t byteCount) noexcept {
  if (byteCount >= 32) {
    return std::memchr(bytes, '!', byteCount) == nullptr &&
           std::memchr(bytes, '\0', byteCount) == nullptr;
  }
  // Short fields: a byte loop ends sooner than two calls.
  for (std::size_t i = 0; i < byteCount; ++i) {
    if (bytes[i] == '!' || bytes[i] == '\0') return false;
  }
  return true;
}
/// What unmarshalString of `byteCount` escaped bytes loses, found without decoding them: the
/// first bad escape, and the first zero byte before it. The one scanner of the escape rule: the
/// decoders' check of a long field and the reports of every reader use it.
EscapeLosses scanEscapes(const char* bytes, std::size_t byteCount);
/// The first bad escape of `byteCount` escaped bytes (scanEscapes), reported as unmarshalString
/// reports it: returns the number of bytes before its mark (`byteCount` when there is none).
/// Decoding that prefix gives what unmarshalString gives, without a report.
std::size_t checkEscapes(const char* bytes, std::size_t byteCount);
/// Decodes `byteCount` escaped bytes that hold no bad escape (a prefix checkEscapes allowed)
/// over themselves: the decoded text starts at `bytes`. Returns its size and tells whether it is
/// all ASCII. Reading nested lines this way needs no buffer per level.
/// With `losses`, also where a zero byte cut it.
std::size_t unescapeInPlace(char* bytes, std::size_t byteCount, bool* ascii,
                            EscapeLosses* losses = nullptr) noexcept;

/// Appends to a TStr in place, for writers of many small pieces (the dictionary line): room is
/// made in geometric steps and the text is committed when room runs out and at finish(). Until
/// finish() the string must not be used otherwise; destroying it unfinished (an exception) is
/// safe and leaves its earlier text or a part of the new one.
class TextWriter {
 public:
  explicit TextWriter(TStr& target) : text(target), ascii(target.isAscii()) {}
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Room for `bytes` more bytes at the end; write them, then advance().
  char* room(std::size_t bytes) {
    if (static_cast<std::size_t>(limit - cursor) < bytes) grow(bytes);
    return cursor;
  }
  /// Marks the bytes up to `end` (inside the last room()) as written.
  void advance(char* end) { cursor = end; }
  void put(char c) {
    *room(1) = c;
    ++cursor;
  }
  /// Bytes written as they are; `isAscii` false when any has the high bit set.
  void put(const char* bytes, std::size_t byteCount, bool isAscii) {
    if (byteCount == 0) return;  // before the first room() there is no buffer to copy to
    std::memcpy(room(byteCount), bytes, byteCount);
    cursor += byteCount;
    ascii = ascii && isAscii;
  }
  void putEscaped(const char* bytes, std::size_t byteCount) {
    if (byteCount != 0) cursor = escapeInto(room(escapedRoom(byteCount)), bytes, byteCount);
  }
  /// The length of the text so far, written or committed.
  std::size_t size() const {
    return begin != nullptr ? static_cast<std::size_t>(cursor - begin) : text.byteLength();
  }
  /// Commits what was written; the string is usable again.
  void finish() noexcept {
    if (begin != nullptr) text.commitBuffer(static_cast<std::size_t>(cursor - begin), ascii);
    begin = cursor = limit = nullptr;
  }

 private:
  void grow(std::size_t bytes);

  TStr& text;
  char* begin = nullptr;   ///< start of the string's buffer while it is open
  char* cursor = nullptr;  ///< end of what is written
  char* limit = nullptr;   ///< end of the room known to be there
  bool ascii;              ///< every byte written so far is ASCII
};

}  // namespace kesbase_text

#endif  // KESBASE_STD_TEXT_INTERNAL_ESCAPE_H

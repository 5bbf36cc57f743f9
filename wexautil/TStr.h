// SPDX-License-Identifier: MIT
// TStr: the platform string every key, value and text of the library travels in.
//
// A TStr holds UTF-8. Positions and lengths count characters (code points); each byte of an
// invalid sequence counts as one character and is kept as it is, so decoding and re-encoding
// never changes the bytes. Strings made only of ASCII take a fast path where a character is a
// byte. A default-constructed TStr is null; a null string is also empty, but an empty string
// made from "" is not null. Texts of up to 14 bytes are held inside the object, without a heap
// allocation.
//
// Standard strings: a TStr converts to and from std::string and std::string_view byte for byte,
// zero bytes included, and writes itself to a std::ostream. Which directions are implicit:
// - std::string and std::string_view to TStr: implicit, as a C string is, so a key or value
//   given as a standard string reaches every TStr parameter (d->set(std::string_view("k"), 1)).
//   No overload of the library takes a standard string itself, so no call can become ambiguous.
// - TStr to std::string: implicit (std::string s = d->getString("k")). It copies the bytes.
// - TStr to std::string_view: explicit, std::string_view(t). The getters return a TStr by value,
//   so an implicit view would be one of a temporary that dies at the end of the statement; and
//   with two implicit targets a TStr passed to a function overloaded on std::string and
//   std::string_view would be ambiguous.
// Costs: from a standard string, one heap allocation above 14 bytes (none up to 14); to
// std::string, what std::string costs (heap above its own inline capacity, 15 bytes with
// libstdc++); to std::string_view and to a stream, none.
//
// Thread-safety: a TStr is a value. Distinct objects may be used on different threads freely;
// one object is read by several threads at once or written by one. There is no shared state.
/// \file
#ifndef WEXAUTIL_TSTR_H
#define WEXAUTIL_TSTR_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#if __has_include(<version>)
#include <version>
#endif
#if defined(__cpp_lib_format)
#include <format>
#endif

#include "wexautil/WexaUtilExport.h"

/// The platform string: UTF-8 text counted in characters, null or not, held inline up to 14
/// bytes and on the heap above.
class WEXAUTIL_API TStr {
 public:
  /// A null string: isNull() and isEmpty() are true.
  TStr() noexcept { initNull(); }
  /// Copies a NUL-terminated UTF-8 text; a null pointer gives a null string, "" an empty one.
  TStr(const char* text);  // NOLINT(google-explicit-constructor): strings convert implicitly.
  /// As TStr(const char*), for a mutable buffer.
  TStr(char* text) : TStr(static_cast<const char*>(text)) {}  // NOLINT
  /// Copies `byteCount` bytes of UTF-8 (which may hold NUL bytes, kept as they are). Explicit:
  /// a braced pair such as {"width", 640} never turns into a text of 640 bytes read from
  /// "width"; write TStr(bytes, byteCount), or a std::string_view.
  explicit TStr(const char* bytes, std::size_t byteCount);
  /// Copies the bytes of `text` (zero bytes kept). A view whose data() is null, such as a
  /// default-constructed std::string_view, gives a null string; any other view, "" included,
  /// a string that is not null.
  TStr(std::string_view text)  // NOLINT(google-explicit-constructor): see the file comment.
      : TStr(text.data(), text.size()) {}
  /// Copies the bytes of `text` (zero bytes kept); never null.
  TStr(const std::string& text)  // NOLINT(google-explicit-constructor): see the file comment.
      : TStr(text.data(), text.size()) {}
  /// A copy of `other`'s bytes; a copy of a null string is null.
  TStr(const TStr& other);
  /// Takes over `other`'s storage; `other` becomes null.
  TStr(TStr&& other) noexcept;
  /// Replaces the text with a copy of `other`'s (null stays null); self-assignment keeps it.
  TStr& operator=(const TStr& other);
  /// Takes over `other`'s storage, releasing its own; `other` becomes null.
  TStr& operator=(TStr&& other) noexcept;
  virtual ~TStr();

  /// True only for a default-constructed (or moved-from) string.
  bool isNull() const noexcept { return (tag() & kNullFlag) != 0; }
  /// True when the string has no characters; a null string is empty.
  bool isEmpty() const noexcept { return byteLength() == 0; }
  /// Afterwards isEmpty() is true and isNull() is false; storage is released.
  void clear() noexcept;
  /// Number of characters (code points; each invalid byte counts as one). Positions and
  /// lengths are 32-bit: a text of more than 2^31 − 1 characters (it may hold up to 4 GiB of
  /// bytes) gives 2^31 − 1, never a negative count; byteLength() stays exact.
  std::int32_t length() const noexcept;
  /// Number of UTF-8 bytes, without the terminating NUL.
  std::uint32_t byteLength() const noexcept { return isHeap() ? u.heap.size : (tag() & kLenMask); }
  /// The UTF-8 bytes, NUL-terminated; "" for a null string. Borrowed: valid while the string is
  /// unchanged and alive.
  const char* toUtf8() const noexcept { return isHeap() ? u.heap.data : u.inl; }
  /// The same as toUtf8().
  const char* data() const noexcept { return toUtf8(); }
  /// The same as toUtf8(), as std::string names it: never null, "" for a null string.
  const char* c_str() const noexcept { return toUtf8(); }
  /// The bytes as a view, borrowed like toUtf8() (valid while the string is unchanged and
  /// alive), zero bytes included. A null string gives a view with a null data() and size 0, so
  /// a null string survives the trip to a view and back; an empty string gives "".
  explicit operator std::string_view() const noexcept {
    return isNull() ? std::string_view() : std::string_view(toUtf8(), byteLength());
  }
  /// A std::string holding a copy of the bytes, zero bytes included; "" for a null string.
  operator std::string() const {  // NOLINT(google-explicit-constructor): see the file comment.
    return std::string(toUtf8(), byteLength());
  }
  /// True when every byte is below 0x80 (then positions are byte offsets).
  bool isAscii() const noexcept { return (tag() & kNonAsciiFlag) == 0; }

  /// Exact byte comparison; a null string equals an empty one.
  bool operator==(const TStr& other) const noexcept;
  /// Exact byte comparison with a NUL-terminated UTF-8 text; a null pointer equals an empty string.
  bool operator==(const char* text) const noexcept;
  /// The negation of operator==.
  bool operator!=(const TStr& other) const noexcept { return !(*this == other); }
  /// The negation of operator==.
  bool operator!=(const char* text) const noexcept { return !(*this == text); }
  /// Byte-wise ordering, for sorted containers of callers.
  bool operator<(const TStr& other) const noexcept;

  /// The concatenation of both texts; null only when both are null.
  TStr operator+(const TStr& other) const;
  /// The concatenation with a NUL-terminated UTF-8 text.
  TStr operator+(const char* text) const;
  /// Appends `other`'s text.
  TStr& operator+=(const TStr& other);
  /// Appends one character given as one byte (ASCII).
  TStr& operator+=(char c);
  /// Appends `byteCount` raw bytes.
  TStr& append(const char* bytes, std::size_t byteCount);
  /// Makes room for `byteCount` bytes in all, so appends up to that size do not reallocate.
  void reserve(std::size_t byteCount);
  /// Replaces the contents with text the caller writes in place: returns a buffer of at least
  /// `byteCount` + 1 bytes. Call commitBuffer before any other use of the string. Raises
  /// std::bad_alloc for a size the string cannot hold (4 GiB and more).
  char* prepareBuffer(std::size_t byteCount);
  /// Keeps the contents and makes room for `extraBytes` more: returns the place just after the
  /// last byte. Call commitBuffer before any other use of the string.
  char* extendBuffer(std::size_t extraBytes);
  /// Ends prepareBuffer / extendBuffer: the first `byteCount` bytes of the buffer (at most what
  /// was prepared) are the whole text. `ascii` promises that every one of them is below 0x80;
  /// false makes the string check.
  void commitBuffer(std::size_t byteCount, bool ascii = false) noexcept;

  /// The code of character `i`; 0 when `i` is outside 0 … length() − 1.
  std::uint32_t at(int i) const noexcept;

  /// First character position at or after `from` where `needle` starts, or -1. The search is
  /// always exact (the flag is accepted for callers that pass it). An empty needle is found at
  /// `from` when `from` lies in 0 … length(). A match starting past position 2^31 − 1 (in a
  /// text of more characters than that) cannot be named and gives -1 as well: a result is
  /// never negative for a match, and -1 means "none up to 2^31 − 1".
  int indexOf(const TStr& needle, std::int32_t from = 0, bool caseSensitive = true) const noexcept;
  /// The same for a NUL-terminated UTF-8 needle.
  int indexOf(const char* needle, std::int32_t from = 0, bool caseSensitive = true) const noexcept;

  /// `n` characters from `pos` (`n` < 0: to the end). `pos` at or past the end gives an empty
  /// string; a negative `pos` counts from 0. The result of mid on a null string is null.
  TStr mid(int pos, int n = -1) const;
  /// The first `n` characters (all when `n` < 0 or `n` ≥ length()).
  TStr left(int n) const;
  /// Upper-case copy: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters are mapped;
  /// other characters and invalid bytes are kept.
  TStr upper() const;

  /// Replaces every occurrence of the lowest-numbered placeholder (%1 … %99) by `a`, padded on
  /// the left with `fill` to at least `width` characters (a negative width pads on the right).
  /// Without a placeholder the copy is unchanged. Chained calls re-read substituted text:
  /// TStr("%1=%2").arg("a%1").arg("x") gives "ax=%2".
  TStr arg(const TStr& a, int width = 0, char fill = ' ') const;
  /// The same for a NUL-terminated UTF-8 text.
  TStr arg(const char* a, int width = 0, char fill = ' ') const {
    return arg(TStr(a), width, fill);
  }
  /// The number in `base` (2 … 36, lower-case digits), padded as above; a negative number in
  /// base 10 keeps its sign before the fill when the fill is '0'.
  TStr arg(std::int32_t value, int width = 0, int base = 10, char fill = ' ') const;
  /// Fills the lowest-numbered placeholder with `a1`, the next with `a2` (and `a3`) in one pass;
  /// substituted text is never read again for placeholders: TStr("%1=%2").arg("a%1", "x")
  /// gives "a%1=x".
  TStr arg(const TStr& a1, const TStr& a2) const;
  /// The same with three arguments.
  TStr arg(const TStr& a1, const TStr& a2, const TStr& a3) const;

  /// Text of `n` in `base` (2 … 36, lower-case digits, '-' before a negative number).
  static TStr number(std::int32_t n, int base = 10);
  /// `format` 'g', 'e' or 'f' with `precision`, exactly as printf's %.*g / %.*e / %.*f in the C
  /// locale, whatever the process locale is.
  static TStr number(double n, char format = 'g', int precision = 6);

  /// The whole text as a 32-bit integer in base 10 or 16 (either letter case; one leading '+'
  /// or '-'; no blanks, no "0x"). Any other character, an empty text or a value outside 32 bits
  /// fails: *ok = false and the result is 0. `ok` may be null.
  std::int32_t toLong(bool* ok = nullptr, int base = 10) const noexcept;
  /// The whole text as a double (decimal or exponent form, "inf", "nan"); failure as toLong.
  double toDouble(bool* ok = nullptr) const noexcept;

  /// A new NUL-terminated copy of the UTF-8 bytes, from memory_allocate; the caller frees it
  /// with memory_free. A null string gives an empty buffer.
  char* utf8_alloc() const;
  /// A new NUL-terminated UTF-16 buffer (surrogate pairs outside the BMP; each invalid byte
  /// becomes the code unit of its Latin-1 reading), from memory_allocate; freed with memory_free.
  unsigned short* utf16_alloc() const;

  /// The number of UTF-16 code units utf16_alloc writes, without the terminator.
  std::uint32_t utf16Length() const noexcept;
  /// A string made from UTF-16 code units (unpaired surrogates become U+FFFD).
  static TStr fromUtf16(const unsigned short* units, std::size_t count);

 private:
  static constexpr unsigned char kLenMask = 0x1f;
  static constexpr unsigned char kNonAsciiFlag = 0x20;
  static constexpr unsigned char kNullFlag = 0x40;
  static constexpr unsigned char kHeapFlag = 0x80;
  static constexpr std::uint32_t kInlineCapacity = 14;

  unsigned char tag() const noexcept { return static_cast<unsigned char>(u.inl[15]); }
  bool isHeap() const noexcept { return (tag() & kHeapFlag) != 0; }
  void initNull() noexcept {
    u.heap.data = nullptr;
    u.heap.size = 0;
    u.heap.capacity = 0;
    u.inl[0] = '\0';
    u.inl[15] = static_cast<char>(kNullFlag);
  }
  friend struct TStrAccess;

  // Storage helpers (TStr.cpp). `flags` always means a subset of kNonAsciiFlag | kNullFlag.
  void setTag(unsigned char t) noexcept { u.inl[15] = static_cast<char>(t); }
  char* buffer() noexcept { return isHeap() ? u.heap.data : u.inl; }
  std::uint32_t heapCapacity() const noexcept;
  void setHeapCapacity(std::uint32_t capacity) noexcept;
  void releaseStorage() noexcept;
  /// Fills a string that holds no heap block with a copy of `byteCount` bytes.
  void initBytes(const char* bytes, std::size_t byteCount, unsigned char flags);
  /// Gives a string that holds no heap block `byteCount` bytes of unspecified content (non-null,
  /// ASCII flag clear) and returns them for the caller to write.
  char* initForOverwrite(std::size_t byteCount);
  /// Shortens the text to `byteCount` (at most byteLength()) bytes and sets the non-ASCII flag.
  void truncate(std::uint32_t byteCount, bool nonAscii) noexcept;
  void appendRaw(const char* bytes, std::size_t byteCount, unsigned char flags);
  int indexOfBytes(const char* needle, std::size_t needleBytes, std::int32_t from) const noexcept;
  TStr substitute(const TStr* args, int argCount) const;

  // Invariant: byte 15 is the tag (flags above; in the inline form its low five bits are the
  // byte count). Inline: bytes 0 … 14 hold the text and its NUL. Heap: `data` points to the text
  // and its NUL; `size` is its byte count; how the capacity is kept is TStr.cpp's business (the
  // top byte of `capacity` overlaps the tag and is never part of it).
  union {
    char inl[16];
    struct {
      char* data;
      std::uint32_t size;
      std::uint32_t capacity;
    } heap;
  } u;
};

static_assert(sizeof(TStr) == 24, "TStr is a vtable pointer plus 16 bytes");

/// b == a: a C string compared with a TStr, or with anything that converts to one implicitly (a
/// TPath, a KESValue's text). A template that refuses what converts to std::string_view: taking
/// a view through TStr(std::string_view) would make "a" == view, and in C++20 view == "a",
/// ambiguous with the standard library's own comparison.
template <class S, std::enable_if_t<std::is_convertible_v<const S&, TStr> &&
                                        !std::is_convertible_v<const S&, std::string_view>,
                                    int> = 0>
bool operator==(const char* a, const S& b) noexcept(std::is_base_of_v<TStr, S>) {
  const TStr& text = b;
  return text == a;
}

/// Writes the bytes of `s` as they are (zero bytes included, nothing for a null string), with
/// the stream's width and fill as for a std::string_view. A template over the traits only so
/// that this header needs only the declarations of iosfwd; include ostream where it is used.
template <class Traits>
std::basic_ostream<char, Traits>& operator<<(std::basic_ostream<char, Traits>& out, const TStr& s) {
  return out << std::basic_string_view<char, Traits>(s.toUtf8(), s.byteLength());
}

/// A fast, well-mixed 32-bit hash of the UTF-8 bytes with a per-process random seed: equal
/// strings hash alike within one process, never across processes. Safe on any thread.
WEXAUTIL_API std::uint32_t hash(const TStr& s) noexcept;
/// The same hash of raw bytes.
WEXAUTIL_API std::uint32_t hashBytes(const char* bytes, std::size_t byteCount) noexcept;

namespace std {
/// std::hash<TStr>, for std::unordered_set<TStr> and std::unordered_map<TStr, T>: hash(s), the
/// library's own hash of the bytes. Seeded per process like it, so a hash value means nothing
/// in another process. TStr equality is byte equality, which the hash agrees with.
///
/// Example: std::unordered_map<TStr, int> counts; ++counts["red"];
template <>
struct hash<TStr> {
  /// hash(text), widened.
  size_t operator()(const TStr& text) const noexcept { return ::hash(text); }
};
}  // namespace std

#if defined(__cpp_lib_format)
namespace std {
/// std::format("{}", text): the text's bytes, with the format options of a string.
/// Example: std::format("[{:>3}]", TStr("a")) is "[  a]".
template <>
struct formatter<TStr, char> : formatter<string_view, char> {
  /// Formats the bytes as a string.
  template <class FormatContext>
  auto format(const TStr& text, FormatContext& context) const {
    return formatter<string_view, char>::format(string_view(text), context);
  }
};
}  // namespace std
#endif

#endif  // WEXAUTIL_TSTR_H

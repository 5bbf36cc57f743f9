// SPDX-License-Identifier: MIT
// TStr storage, comparison, appending, searching and slicing. Number and placeholder text lives
// in TStrText.cpp, case mapping and UTF-16 in TStrUnicode.cpp.
//
// Storage: up to kInlineCapacity bytes sit in `u.inl` with their NUL, the byte count in the
// tag's low five bits. Longer texts live in a block from ::operator new of capacity + 1 bytes,
// or, for a string that only borrows its text (kBorrowedTextFlag, TStrAccess.h), in a block that
// is not the string's to free.
// The heap capacity is kept in bytes 12 … 14 of the union (the low 24 bits of `heap.capacity`
// on a little-endian machine; byte 15 is the tag): below 2^23 as it is, above in units of 512
// bytes with bit 23 set, so a string can grow to nearly 4 GiB without a header in the block.
#include "wexautil/TStr.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "wexautil/internal/BadAlloc.h"
#include "wexautil/internal/TStrAccess.h"
#include "wexautil/internal/Utf8.h"

namespace {

using wexautil::internal::charSize;
using wexautil::internal::hasHighBit;

constexpr std::uint32_t kDirectCapacityLimit = 0x800000;
constexpr unsigned kCapacityShift = 9;
constexpr std::uint64_t kMaxCapacity = std::uint64_t{0x7FFFFF} << kCapacityShift;
constexpr std::uint32_t kMinHeapCapacity = 32;

/// The capacity actually allocated for a request: representable in the 24-bit field.
std::uint32_t roundCapacity(std::uint64_t wanted) {
  if (wanted < kDirectCapacityLimit) return static_cast<std::uint32_t>(wanted);
  if (wanted > kMaxCapacity) wexautil::internal::throwBadAlloc();
  const std::uint64_t unit = std::uint64_t{1} << kCapacityShift;
  return static_cast<std::uint32_t>((wanted + unit - 1) & ~(unit - 1));
}

/// The heap capacity kept in bytes 12 … 14 of a TStr's storage. A free function, so calls
/// inside the library are inlined rather than made through the exported member.
inline std::uint32_t decodeCapacity(const char* storage) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(storage);
  const std::uint32_t field = b[12] | (std::uint32_t{b[13]} << 8) | (std::uint32_t{b[14]} << 16);
  return (field & kDirectCapacityLimit) != 0
             ? (field & (kDirectCapacityLimit - 1)) << kCapacityShift
             : field;
}

char* allocateBlock(std::uint32_t capacity) {
  return static_cast<char*>(::operator new (std::size_t{capacity} + 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Storage helpers

std::uint32_t TStr::heapCapacity() const noexcept { return decodeCapacity(u.inl); }

void TStr::setHeapCapacity(std::uint32_t capacity) noexcept {
  const std::uint32_t field = capacity < kDirectCapacityLimit
                                  ? capacity
                                  : (kDirectCapacityLimit | (capacity >> kCapacityShift));
  auto* b = reinterpret_cast<unsigned char*>(u.inl);
  b[12] = static_cast<unsigned char>(field);
  b[13] = static_cast<unsigned char>(field >> 8);
  b[14] = static_cast<unsigned char>(field >> 16);
}

void TStr::releaseStorage() noexcept {
  if (isHeap() && (tag() & kBorrowedTextFlag) == 0) ::operator delete(u.heap.data);
}

void TStr::initBytes(const char* bytes, std::size_t byteCount, unsigned char flags) {
  char* out = initForOverwrite(byteCount);
  if (byteCount != 0) std::memcpy(out, bytes, byteCount);
  setTag(static_cast<unsigned char>(tag() | flags));
}

char* TStr::initForOverwrite(std::size_t byteCount) {
  if (byteCount <= kInlineCapacity) {
    u.inl[byteCount] = '\0';
    setTag(static_cast<unsigned char>(byteCount));
    return u.inl;
  }
  const std::uint32_t capacity = roundCapacity(byteCount);
  char* block = allocateBlock(capacity);
  block[byteCount] = '\0';
  u.heap.data = block;
  u.heap.size = static_cast<std::uint32_t>(byteCount);
  setHeapCapacity(capacity);
  setTag(kHeapFlag);
  return block;
}

void TStr::truncate(std::uint32_t byteCount, bool nonAscii) noexcept {
  const unsigned char ascii = nonAscii ? kNonAsciiFlag : 0;
  if (isHeap()) {
    u.heap.size = byteCount;
    u.heap.data[byteCount] = '\0';
    setTag(static_cast<unsigned char>(kHeapFlag | ascii));
  } else {
    u.inl[byteCount] = '\0';
    setTag(static_cast<unsigned char>(byteCount | ascii));
  }
}

void TStr::appendRaw(const char* bytes, std::size_t byteCount, unsigned char flags) {
  // `bytes` may point into this string: it is read before the old block is freed, and memmove
  // copes with the in-place case.
  const std::uint32_t oldSize = byteLength();
  const std::uint64_t total = std::uint64_t{oldSize} + byteCount;
  const auto kept = static_cast<unsigned char>((tag() | flags) & kNonAsciiFlag);  // null ends
  if (!isHeap()) {
    if (total <= kInlineCapacity) {
      if (byteCount != 0) std::memmove(u.inl + oldSize, bytes, byteCount);
      u.inl[total] = '\0';
      setTag(static_cast<unsigned char>(kept | total));
      return;
    }
    const std::uint32_t capacity = roundCapacity(std::max<std::uint64_t>(total, kMinHeapCapacity));
    char* block = allocateBlock(capacity);
    std::memcpy(block, u.inl, oldSize);
    std::memcpy(block + oldSize, bytes, byteCount);
    block[total] = '\0';
    u.heap.data = block;
    u.heap.size = static_cast<std::uint32_t>(total);
    setHeapCapacity(capacity);
    setTag(static_cast<unsigned char>(kHeapFlag | kept));
    return;
  }
  const std::uint32_t capacity = decodeCapacity(u.inl);
  if (total <= capacity) {
    if (byteCount != 0) std::memmove(u.heap.data + oldSize, bytes, byteCount);
  } else {
    // Geometric growth keeps a run of appends linear in the final size.
    const std::uint64_t grown = std::min<std::uint64_t>(std::uint64_t{capacity} * 2, kMaxCapacity);
    const std::uint32_t newCapacity = roundCapacity(std::max(total, grown));
    char* block = allocateBlock(newCapacity);
    std::memcpy(block, u.heap.data, oldSize);
    std::memcpy(block + oldSize, bytes, byteCount);
    ::operator delete(u.heap.data);
    u.heap.data = block;
    setHeapCapacity(newCapacity);
  }
  u.heap.size = static_cast<std::uint32_t>(total);
  u.heap.data[total] = '\0';
  setTag(static_cast<unsigned char>(kHeapFlag | kept));
}

// ---------------------------------------------------------------------------------------------
// Construction, copy, move

TStr::TStr(const char* text) {
  if (text == nullptr) {
    initNull();
    return;
  }
  // One read of a short text: copy while looking for the NUL; only longer texts go on to strlen.
  unsigned char seen = 0;
  std::uint32_t i = 0;
  for (; i <= kInlineCapacity; ++i) {
    const char c = text[i];
    if (c == '\0') break;
    u.inl[i] = c;
    seen |= static_cast<unsigned char>(c);
  }
  if (i <= kInlineCapacity) {
    u.inl[i] = '\0';
    setTag(static_cast<unsigned char>(i | ((seen & 0x80) != 0 ? kNonAsciiFlag : 0)));
    return;
  }
  const std::size_t byteCount = i + std::strlen(text + i);
  initBytes(text, byteCount, hasHighBit(text, byteCount) ? kNonAsciiFlag : 0);
}

TStr::TStr(const char* bytes, std::size_t byteCount) {
  if (bytes == nullptr) {
    initNull();
    return;
  }
  if (byteCount == 0 || byteCount > kInlineCapacity) {
    initBytes(bytes, byteCount, hasHighBit(bytes, byteCount) ? kNonAsciiFlag : 0);
    return;
  }
  // 1 … 14 bytes, the common key and field: two overlapping word copies (or three byte copies),
  // each inside both texts, and the high-bit test on the same words.
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (byteCount < 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    u.inl[0] = bytes[0];
    u.inl[byteCount >> 1] = bytes[byteCount >> 1];
    u.inl[byteCount - 1] = bytes[byteCount - 1];
    head = b[0] | b[byteCount >> 1];
    tail = b[byteCount - 1];
  } else if (byteCount >= 8) {
    std::memcpy(&head, bytes, 8);
    std::memcpy(&tail, bytes + byteCount - 8, 8);
    std::memcpy(u.inl, &head, 8);
    std::memcpy(u.inl + byteCount - 8, &tail, 8);
  } else {
    std::uint32_t h = 0;
    std::uint32_t t = 0;
    std::memcpy(&h, bytes, 4);
    std::memcpy(&t, bytes + byteCount - 4, 4);
    std::memcpy(u.inl, &h, 4);
    std::memcpy(u.inl + byteCount - 4, &t, 4);
    head = h;
    tail = t;
  }
  u.inl[byteCount] = '\0';
  const bool nonAscii = ((head | tail) & 0x8080808080808080ull) != 0;
  setTag(static_cast<unsigned char>(byteCount | (nonAscii ? kNonAsciiFlag : 0)));
}

TStr::TStr(const TStr& other) {
  if (!other.isHeap()) {
    std::memcpy(&u, &other.u, sizeof u);
    return;
  }
  initBytes(other.u.heap.data, other.u.heap.size,
            static_cast<unsigned char>(other.tag() & (kNonAsciiFlag | kNullFlag)));
}

TStr::TStr(TStr&& other) noexcept {
  std::memcpy(&u, &other.u, sizeof u);
  other.initNull();
}

TStr& TStr::operator=(const TStr& other) {
  if (this == &other) return *this;
  if (!other.isHeap()) {
    releaseStorage();
    std::memcpy(&u, &other.u, sizeof u);
    return *this;
  }
  const std::uint32_t size = other.u.heap.size;
  if (isHeap() && decodeCapacity(u.inl) >= size) {
    std::memcpy(u.heap.data, other.u.heap.data, std::size_t{size} + 1);
    u.heap.size = size;
    setTag(static_cast<unsigned char>(kHeapFlag | (other.tag() & (kNonAsciiFlag | kNullFlag))));
    return *this;
  }
  return *this = TStr(other);  // allocate first: on bad_alloc *this is unchanged
}

TStr& TStr::operator=(TStr&& other) noexcept {
  if (this == &other) return *this;
  releaseStorage();
  std::memcpy(&u, &other.u, sizeof u);
  other.initNull();
  return *this;
}

TStr::~TStr() { releaseStorage(); }

void TStr::clear() noexcept {
  releaseStorage();
  u.inl[0] = '\0';
  setTag(0);
}

// ---------------------------------------------------------------------------------------------
// Size and comparison

std::int32_t TStr::length() const noexcept {
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::uint32_t size = byteLength();
  if (isAscii()) return static_cast<std::int32_t>(std::min(size, kMax));
  const char* p = toUtf8();
  const char* end = p + size;
  // The count saturates: past kMax characters there is nothing more a 32-bit answer can say.
  std::uint32_t count = 0;
  while (p < end && count < kMax) {
    p += charSize(p, end);
    ++count;
  }
  return static_cast<std::int32_t>(count);
}

bool TStr::operator==(const TStr& other) const noexcept {
  const std::uint32_t size = byteLength();
  return size == other.byteLength() && std::memcmp(toUtf8(), other.toUtf8(), size) == 0;
}

bool TStr::operator==(const char* text) const noexcept {
  const std::uint32_t size = byteLength();
  if (text == nullptr) return size == 0;
  const char* p = toUtf8();
  // A NUL in `text` ends it, so a string holding a NUL byte never equals a C string.
  for (std::uint32_t i = 0; i < size; ++i) {
    if (text[i] == '\0' || text[i] != p[i]) return false;
  }
  return text[size] == '\0';
}

bool TStr::operator<(const TStr& other) const noexcept {
  const std::uint32_t a = byteLength();
  const std::uint32_t b = other.byteLength();
  const int c = std::memcmp(toUtf8(), other.toUtf8(), std::min(a, b));
  return c != 0 ? c < 0 : a < b;
}

// ---------------------------------------------------------------------------------------------
// Appending

TStr TStr::operator+(const TStr& other) const {
  if (other.isNull()) return *this;
  if (isNull()) return other;
  TStr result;
  result.reserve(std::size_t{byteLength()} + other.byteLength());
  result.appendRaw(toUtf8(), byteLength(), static_cast<unsigned char>(tag() & kNonAsciiFlag));
  result.appendRaw(other.toUtf8(), other.byteLength(),
                   static_cast<unsigned char>(other.tag() & kNonAsciiFlag));
  return result;
}

TStr TStr::operator+(const char* text) const {
  if (text == nullptr) return *this;
  const std::size_t byteCount = std::strlen(text);
  TStr result;
  result.reserve(byteLength() + byteCount);
  result.appendRaw(toUtf8(), byteLength(), static_cast<unsigned char>(tag() & kNonAsciiFlag));
  result.appendRaw(text, byteCount, hasHighBit(text, byteCount) ? kNonAsciiFlag : 0);
  return result;
}

TStr& TStr::operator+=(const TStr& other) {
  // Appending a null string changes nothing; appending "" to a null string makes it empty.
  if (other.isNull()) return *this;
  appendRaw(other.toUtf8(), other.byteLength(),
            static_cast<unsigned char>(other.tag() & kNonAsciiFlag));
  return *this;
}

TStr& TStr::operator+=(char c) {
  // Appending one byte is how texts are built byte by byte: the cases with room are done here.
  const unsigned char t = tag();
  const unsigned char high = (static_cast<unsigned char>(c) & 0x80) != 0 ? kNonAsciiFlag : 0;
  if ((t & kHeapFlag) == 0) {
    const std::uint32_t size = t & kLenMask;
    if (size < kInlineCapacity) {
      u.inl[size] = c;
      u.inl[size + 1] = '\0';
      setTag(static_cast<unsigned char>(((t | high) & kNonAsciiFlag) | (size + 1)));
      return *this;
    }
  } else if (u.heap.size < decodeCapacity(u.inl)) {
    u.heap.data[u.heap.size] = c;
    u.heap.data[++u.heap.size] = '\0';
    setTag(static_cast<unsigned char>((t | high) & ~kNullFlag));
    return *this;
  }
  appendRaw(&c, 1, (static_cast<unsigned char>(c) & 0x80) != 0 ? kNonAsciiFlag : 0);
  return *this;
}

TStr& TStr::append(const char* bytes, std::size_t byteCount) {
  if (bytes == nullptr) return *this;
  appendRaw(bytes, byteCount, hasHighBit(bytes, byteCount) ? kNonAsciiFlag : 0);
  return *this;
}

void TStr::reserve(std::size_t byteCount) {
  if (byteCount <= kInlineCapacity) return;
  const std::uint32_t size = byteLength();
  if (isHeap() && decodeCapacity(u.inl) >= byteCount) return;
  const std::uint32_t capacity = roundCapacity(byteCount);
  char* block = allocateBlock(capacity);
  std::memcpy(block, toUtf8(), std::size_t{size} + 1);
  const auto flags = static_cast<unsigned char>(tag() & (kNonAsciiFlag | kNullFlag));
  releaseStorage();
  u.heap.data = block;
  u.heap.size = size;
  setHeapCapacity(capacity);
  setTag(static_cast<unsigned char>(kHeapFlag | flags));
}

// ---------------------------------------------------------------------------------------------
// Characters, search, slices

std::uint32_t TStr::at(int i) const noexcept {
  if (i < 0) return 0;
  const char* p = toUtf8();
  const std::uint32_t size = byteLength();
  if (isAscii()) return static_cast<std::uint32_t>(i) < size ? static_cast<unsigned char>(p[i]) : 0;
  const char* end = p + size;
  for (; p < end; --i) {
    const std::uint32_t n = charSize(p, end);
    if (i == 0) return wexautil::internal::charCode(p, n);
    p += n;
  }
  return 0;
}

int TStr::indexOf(const TStr& needle, std::int32_t from, bool /*caseSensitive*/) const noexcept {
  return indexOfBytes(needle.toUtf8(), needle.byteLength(), from);
}

int TStr::indexOf(const char* needle, std::int32_t from, bool /*caseSensitive*/) const noexcept {
  return indexOfBytes(needle, needle == nullptr ? 0 : std::strlen(needle), from);
}

int TStr::indexOfBytes(const char* needle, std::size_t needleBytes,
                       std::int32_t from) const noexcept {
  // A match that starts past the last position an int can name is not reported.
  constexpr std::int64_t kMaxPosition = std::numeric_limits<int>::max();
  if (needleBytes == 0) return (from >= 0 && from <= length()) ? from : -1;
  if (from < 0) from = 0;
  const char* hay = toUtf8();
  const std::uint32_t size = byteLength();
  const std::string_view hayView(hay, size);
  const std::string_view needleView(needle, needleBytes);
  if (isAscii()) {
    if (static_cast<std::uint32_t>(from) > size) return -1;
    const std::size_t found = hayView.find(needleView, static_cast<std::size_t>(from));
    return found == std::string_view::npos || found > kMaxPosition ? -1 : static_cast<int>(found);
  }
  // A byte match counts only when it starts and ends on character boundaries: the bytes of a
  // truncated sequence must not match the front of a whole character.
  const char* end = hay + size;
  std::size_t pos = 0;
  std::int64_t chars = 0;  // may pass kMaxPosition before a match is ruled out
  for (; chars < from; ++chars) {
    if (pos >= size) return -1;
    pos += charSize(hay + pos, end);
  }
  while (pos + needleBytes <= size) {
    const std::size_t found = hayView.find(needleView, pos);
    if (found == std::string_view::npos) return -1;
    while (pos < found) {
      pos += charSize(hay + pos, end);
      ++chars;
    }
    if (chars > kMaxPosition) return -1;
    if (pos == found) {
      std::size_t q = pos;
      while (q < found + needleBytes) q += charSize(hay + q, end);
      if (q == found + needleBytes) return static_cast<int>(chars);
      pos += charSize(hay + pos, end);
      ++chars;
    }
  }
  return -1;
}

TStr TStr::mid(int pos, int n) const {
  if (isNull()) return TStr();
  if (pos < 0) pos = 0;
  const char* p = toUtf8();
  const std::uint32_t size = byteLength();
  std::size_t first = 0;
  std::size_t last = 0;
  if (isAscii()) {
    first = std::min<std::size_t>(static_cast<std::size_t>(pos), size);
    last = n < 0 ? size : std::min<std::size_t>(first + static_cast<std::size_t>(n), size);
  } else {
    const char* end = p + size;
    for (int i = 0; i < pos && first < size; ++i) first += charSize(p + first, end);
    last = first;
    if (n < 0) {
      last = size;  // to the end: no characters to count
    } else {
      for (int i = 0; i < n && last < size; ++i) last += charSize(p + last, end);
    }
  }
  TStr result;
  const std::size_t byteCount = last - first;
  result.initBytes(p + first, byteCount,
                   !isAscii() && hasHighBit(p + first, byteCount) ? kNonAsciiFlag : 0);
  return result;
}

TStr TStr::left(int n) const { return n < 0 ? *this : mid(0, n); }

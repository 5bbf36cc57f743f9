// What the dictionary's own source files share: access to a dictionary's store and parent, the
// path walk without a list of segments, and the text form's nesting limit and per-thread state.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_DICTIONARYACCESS_H
#define KESBASE_STD_DICTIONARY_INTERNAL_DICTIONARYACCESS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "wexautil/TStr.h"
#include "wexautil/hashmap.h"

namespace kesbase_text {
class TextWriter;
}

/// Where a key path lands: the dictionary that holds (or would hold) the last segment, that
/// segment's bytes (inside the key's text), and its value. `holder` null: no such place.
struct KeyPlace {
  KESDictionary* holder = nullptr;
  const char* segment = nullptr;
  std::size_t segmentBytes = 0;
  KESValue* value = nullptr;
};

struct KESDictionaryAccess {
  static TMap<TStr, KESValue>& store(const KESDictionary& d) {
    return const_cast<KESDictionary&>(d).store;
  }
  static KESDictionary* parent(const KESDictionary& d) { return d.parent; }
  static void setParent(KESDictionary& d, KESDictionary* p) { d.parent = p; }
  /// The value stored under exactly the given bytes in `d`'s own store, or null. Inline: it is
  /// the inner step of every lookup.
  static KESValue* findOwn(const KESDictionary& d, const char* bytes, std::size_t byteCount,
                           std::uint32_t keyHash);
  /// The same, then up the parent chain when `searchParents`.
  static KESValue* findExact(const KESDictionary& d, const char* bytes, std::size_t byteCount,
                             bool searchParents);
  /// The path walk of resolve, on the key's bytes.
  static KeyPlace locate(const KESDictionary& d, const TStr& key, bool searchParents);
  /// set(key, value) that moves `value` into the entry instead of copying it.
  static void setValue(KESDictionary& d, const TStr& key, KESValue&& value);
};

struct KESValueAccess {
  /// The dictionary of a dictionary value (null for a null one), or null for every other kind.
  static KESDictionary* dictionary(const KESValue& v) {
    return v.kind == eValueDictionary ? v.payload.dictionary : nullptr;
  }
  /// The number of an integer value.
  static std::int32_t integer(const KESValue& v) { return v.payload.integer; }
  /// The stored text of a string or string-list value.
  static const TStr& text(const KESValue& v) { return *v.payload.text; }
  /// Makes `v` (null) a string or string-list value holding `text`.
  static void adoptText(KESValue& v, eValueType kind, TStr&& text) {
    v.payload.text = new TStr(static_cast<TStr&&>(text));
    v.kind = kind;
  }
  /// Makes `v` (null) hold `d`, taking over the caller's reference.
  static void adoptDictionary(KESValue& v, KESDictionary* d) { v.setDictionaryRetained(d); }
};

namespace kesbase_dictionary {

/// Whether the `n` bytes at `bytes` hold a dot: the question every key answers first (a key
/// without one is a single segment). Keys are short: up to 16 bytes take two overlapping word
/// loads and a zero-byte test of each word XOR dots, exact for "is there one".
inline bool hasDot(const char* bytes, std::size_t n) {
  const auto dotIn = [](std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (kOnes * '.');
    return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
  };
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, bytes, 8);
    std::memcpy(&b, bytes + n - 8, 8);
    return dotIn(a) || dotIn(b);
  }
  if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, bytes, 4);
    std::memcpy(&b, bytes + n - 4, 4);
    return dotIn(std::uint64_t{a} << 32 | b);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == '.') return true;
  }
  return false;
}

/// Whether `stored` holds exactly the `n` bytes at `bytes`. Keys are short: two overlapping
/// word loads compare up to 16 bytes without a call or a loop.
inline bool sameKeyBytes(const TStr& stored, const char* bytes, std::size_t n) {
  if (stored.byteLength() != n) return false;
  const char* text = stored.toUtf8();
  const auto words = [&](auto word) {
    constexpr std::size_t kWord = sizeof word;
    decltype(word) a0, a1, b0, b1;
    std::memcpy(&a0, text, kWord);
    std::memcpy(&b0, bytes, kWord);
    std::memcpy(&a1, text + n - kWord, kWord);
    std::memcpy(&b1, bytes + n - kWord, kWord);
    return a0 == b0 && a1 == b1;
  };
  if (n > 16) return std::memcmp(text, bytes, n) == 0;
  if (n >= 8) return words(std::uint64_t{});
  if (n >= 4) return words(std::uint32_t{});
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != bytes[i]) return false;
  }
  return true;
}

}  // namespace kesbase_dictionary

// The store's keys are TStr; the service yields the entries whose hash matches and the bytes
// are compared here, so the service stays type-erased and the segment is never copied.
inline KESValue* KESDictionaryAccess::findOwn(const KESDictionary& d, const char* bytes,
                                              std::size_t byteCount, std::uint32_t keyHash) {
  std::uint64_t cursor = 0;
  while (void* const* cells = hashmap_probe_next(d.store.handle(), keyHash, &cursor)) {
    if (kesbase_dictionary::sameKeyBytes(*static_cast<const TStr*>(cells[0]), bytes, byteCount)) {
      return static_cast<KESValue*>(cells[1]);
    }
  }
  return nullptr;
}

namespace kesbase_dictionary {

/// Dictionaries nest at most this deep in the text form, on both sides; the dictionary a line
/// is written from, or read into, is level 1.
constexpr std::size_t kMaxNesting = 128;

/// Appends the value text of `value` (kind letter and escaped payload) to `out`.
void appendValueText(TStr& out, const KESValue& value);
/// The same, through a writer that is building a longer text.
void writeValueText(kesbase_text::TextWriter& out, const KESValue& value);
/// KESValue::unmarshal of `byteCount` bytes inside a longer line. `writable`: the bytes are
/// the reader's own scratch, and a payload may be decoded over them (they are garbage after).
KESValue readValueText(const char* bytes, std::size_t byteCount, bool writable = false);
/// unmarshalItem of `byteCount` bytes into `d`; `writable` as above.
bool readItem(KESDictionary& d, const char* bytes, std::size_t byteCount, bool writable = false);
/// KESDictionary::unmarshal of `byteCount` bytes that need not be a TStr of their own;
/// `writable` as above.
KESDictionary* readLine(const char* bytes, std::size_t byteCount, bool writable = false);

}  // namespace kesbase_dictionary

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_DICTIONARYACCESS_H

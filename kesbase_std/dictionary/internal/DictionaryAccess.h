// SPDX-License-Identifier: MIT
// Access to a dictionary's and a value's private parts: the store and parent, the path walk on a
// key's bytes, and a value's payload. The door of the dictionary's own source files, and of the
// white-box checks outside the library (the API fuzz target walks parent chains through it).
// Not installed.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_DICTIONARYACCESS_H
#define KESBASE_STD_DICTIONARY_INTERNAL_DICTIONARYACCESS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/containers/internal/TMapAccess.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/dictionary/internal/KeyBytes.h"
#include "wexautil/TStr.h"
#include "wexautil/internal/TStrAccess.h"
#include "wexautil/internal/Utf8.h"

namespace kesbase_dictionary {

/// Where a key path lands: the dictionary that holds (or would hold) the last segment, that
/// segment's bytes (inside the key's text), and its value. `holder` null: no such place.
struct KeyPlace {
  KESDictionary* holder = nullptr;
  const char* segment = nullptr;
  std::size_t segmentBytes = 0;
  KESValue* value = nullptr;
};

/// A parent chain as a range: a dictionary, its parent, that one's parent, and so on, nearest
/// first. It ends, since a dictionary is never its own ancestor; walking it is a loop, never a
/// recursion, for chains of any length.
class ParentChain {
 public:
  class Iterator {
   public:
    explicit Iterator(const KESDictionary* at) noexcept : at(at) {}
    const KESDictionary& operator*() const noexcept { return *at; }
    Iterator& operator++() noexcept;
    bool operator!=(const Iterator& other) const noexcept { return at != other.at; }

   private:
    const KESDictionary* at;
  };

  /// The chain that starts at `first` (empty when null).
  explicit ParentChain(const KESDictionary* first) noexcept : first(first) {}
  Iterator begin() const noexcept { return Iterator(first); }
  Iterator end() const noexcept { return Iterator(nullptr); }

 private:
  const KESDictionary* first;
};

struct KESDictionaryAccess {
  static TMap<TStr, KESValue>& store(const KESDictionary& d) {
    return const_cast<KESDictionary&>(d).store;
  }
  /// A new dictionary, without a parent, whose store is made for `entries` (1 … 16) entries
  /// at once, in one block with its cells.
  static KESDictionary* makeSized(int entries) { return new KESDictionary(entries, nullptr); }
  static KESDictionary* parent(const KESDictionary& d) { return d.parent; }
  /// `d` and its ancestors, nearest first.
  static ParentChain chainFrom(const KESDictionary& d) noexcept { return ParentChain(&d); }
  /// `d`'s ancestors, nearest first, without `d`.
  static ParentChain parentsOf(const KESDictionary& d) noexcept { return ParentChain(d.parent); }
  /// The value stored under exactly the given bytes in `d`'s own store, or null. Inline: it is
  /// the inner step of every lookup.
  static KESValue* findOwn(const KESDictionary& d, const char* bytes, std::size_t byteCount,
                           std::uint32_t keyHash);
  /// findOwn in `d`, then in each of its parents, nearest first.
  static KESValue* findInChain(const KESDictionary& d, const char* bytes, std::size_t byteCount,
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
  /// Makes `v` (null) a bool, integer or double value, as set() would, without its clear().
  static void adoptFlag(KESValue& v, bool flag) {
    v.payload.flag = flag;
    v.kind = eValueBool;
  }
  static void adoptInteger(KESValue& v, std::int32_t number) {
    v.payload.integer = number;
    v.kind = eValueLong;
  }
  static void adoptReal(KESValue& v, double number) {
    v.payload.real = number;
    v.kind = eValueDouble;
  }
  /// Gives `v`, whatever it holds, the content KESValue(x) would have for a flag, a 32-bit
  /// integer, a double or an untyped pointer, as `v = KESValue(x)` does: the old content is
  /// released first, and only when it holds something (a string, a list, a dictionary), so
  /// replacing one number by another is two stores. Such content owns nothing: it cannot fail.
  template <class Plain>
  static void replacePlain(KESValue& v, Plain x) noexcept {
    static_assert(std::is_same_v<Plain, bool> || std::is_same_v<Plain, std::int32_t> ||
                      std::is_same_v<Plain, double> || std::is_same_v<Plain, void*>,
                  "plain content owns nothing");
    if (v.kind == eValueString || v.kind == eValueStringList || v.kind == eValueDictionary) {
      v.clear();
    }
    v.payload.pointer = nullptr;
    if constexpr (std::is_same_v<Plain, bool>) {
      v.payload.flag = x;
      v.kind = eValueBool;
    } else if constexpr (std::is_same_v<Plain, std::int32_t>) {
      v.payload.integer = x;
      v.kind = eValueLong;
    } else if constexpr (std::is_same_v<Plain, double>) {
      v.payload.real = x;
      v.kind = eValueDouble;
    } else {
      v.payload.pointer = x;
      v.kind = eValuePointer;
    }
  }
  /// A string or string-list value's own TStr holding the `byteCount` bytes at `bytes` (null:
  /// a null TStr), in one block with its text: a text past the TStr's inline capacity follows
  /// the TStr in its block, which the TStr borrows it from. One allocation for both, and the
  /// text on the holder's cache lines. Given back by freeText.
  static TStr* makeText(const char* bytes, std::size_t byteCount) {
    if (bytes == nullptr) return new TStr();
    if (byteCount <= TStrAccess::kInlineBytes) return new TStr(bytes, byteCount);
    if (byteCount >= 0xFFFFFFFFu - sizeof(TStr)) throw std::bad_alloc();
    void* block = ::operator new(sizeof(TStr) + byteCount + 1);
    auto* text = new (block) TStr();
    char* room = static_cast<char*>(block) + sizeof(TStr);
    std::memcpy(room, bytes, byteCount);
    TStrAccess::borrowText(*text, room, static_cast<std::uint32_t>(byteCount),
                           !wexautil::internal::hasHighBit(room, byteCount));
    return text;
  }
  static TStr* makeText(const TStr& text) {
    return makeText(text.isNull() ? nullptr : text.toUtf8(), text.byteLength());
  }
  static void freeText(TStr* text) noexcept {
    text->~TStr();  // frees nothing of a borrowed text: it goes with the block
    ::operator delete(text);
  }
  /// Makes `v` (null) a string or string-list value holding the `byteCount` bytes at `bytes`.
  static void adoptText(KESValue& v, eValueType kind, const char* bytes, std::size_t byteCount) {
    v.payload.text = makeText(bytes, byteCount);
    v.kind = kind;
  }
  /// Makes `v` (null) hold `d`, taking over the caller's reference.
  static void adoptDictionary(KESValue& v, KESDictionary* d) { v.setDictionaryRetained(d); }
};

inline ParentChain::Iterator& ParentChain::Iterator::operator++() noexcept {
  at = KESDictionaryAccess::parent(*at);
  return *this;
}

// The store's keys are TStr; the map yields the entries whose hash matches and the bytes are
// compared here, inline, so the segment is never copied into a key.
inline KESValue* KESDictionaryAccess::findOwn(const KESDictionary& d, const char* bytes,
                                              std::size_t byteCount, std::uint32_t keyHash) {
  return kesbase_containers::findHashed(d.store, keyHash, [bytes, byteCount](const TStr& stored) {
    return sameKeyBytes(stored, bytes, byteCount);
  });
}

// Inline too: every segment of every path walk is one call of it. The parents are out of line,
// so the walk keeps the state of one lookup, not of a chain loop, in its registers.
inline KESValue* KESDictionaryAccess::findExact(const KESDictionary& d, const char* bytes,
                                                std::size_t byteCount, bool searchParents) {
  const std::uint32_t keyHash = kesbase_containers::hashKey(bytes, byteCount);
  if (KESValue* v = findOwn(d, bytes, byteCount, keyHash)) return v;
  return searchParents && d.parent != nullptr ? findInChain(*d.parent, bytes, byteCount, keyHash)
                                              : nullptr;
}

}  // namespace kesbase_dictionary

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_DICTIONARYACCESS_H

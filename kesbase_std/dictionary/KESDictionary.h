// SPDX-License-Identifier: MIT
// KESDictionary: the library's string-keyed collection of values. Every keyed operation reads
// its key as a dotted path through nested dictionaries ("window.width": the entry "width" of the
// dictionary held under "window"); intermediate dictionaries are never created. A lookup that
// misses asks the parent dictionary, so a chain of dictionaries acts as layered defaults. A
// dictionary turns into one line of text and back (marshal / unmarshal).
//
// Ownership: a dictionary starts with a count of one owned by its creator; release() to zero
// deletes it. It owns its entries, retains its parent, and shares nested dictionaries with its
// copies. getDictionary hands out a reference the caller releases.
//
// Allocation failure: std::bad_alloc reaches the caller, nothing leaks, reference counts and the
// per-thread text state are as before, and every dictionary involved stays valid. What it then
// holds: every set overload, unmarshalItem and remove: the old content (a change happens whole
// or not at all). update: a prefix, in order, of `other`'s entries is stored, each whole.
// operator=: the old entries and the old parent are gone, `other`'s parent is taken and a
// prefix of `other`'s entries is held. The copy constructor, unmarshal, make, marshal,
// marshalItem, keys, values, the getters and operator==: no result, and their sources
// unchanged. clear(), the destructor
// and release() allocate nothing.
//
// Using it like a standard container: `for (const auto& [key, value] : d->items())` (or over
// *d) walks the own entries in the order of keys(), with no lookup; find(key) answers whether
// a key is there and with what value in one walk; each getter has a form with a fallback
// (getLong("port", 8080)); make({{"a", 1}, {"b", "x"}}) builds a dictionary from a list;
// `*a == *b` compares contents; `out << *d` (and std::format where the standard library has it)
// writes the text form.
//
// Thread-safety: no operation locks.
// - No lock needed: dictionaries that share nothing, on different threads, in any number, also
//   while others make and destroy dictionaries (the containers' shared records look after
//   themselves; marshal and unmarshal keep their cycle and depth state per thread).
// - The caller's lock: a dictionary shared between threads, reads included: getDictionary and a
//   getValue copy of a dictionary value change the nested dictionary's plain reference count,
//   and a miss reads the parent chain. Sharing is transitive: a copy, an assignment, update and
//   set(key, KESDictionary*) share the nested dictionaries with their source, and a parent is
//   shared by its children, so such dictionaries are shared too and serialised together (one
//   agreed lock, such as the outermost dictionary's lock(0)/unlock()). A line from marshal read
//   back with unmarshal shares nothing with its source.
// - Locked by the library: nothing here (see KESBase for the allocation counters).
#ifndef KESBASE_STD_DICTIONARY_KESDICTIONARY_H
#define KESBASE_STD_DICTIONARY_KESDICTIONARY_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string_view>
#include <utility>

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/base/KESRef.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/dictionary/KESDictionaryBase.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/text/KESTextReport.h"
#include "wexautil/TStr.h"

namespace kesbase_dictionary {
struct KESDictionaryAccess;  // the library's own door to a dictionary's store; not installed
}  // namespace kesbase_dictionary

/// A string-keyed dictionary of values addressed by dotted key paths, with a parent chain of
/// defaults and a one-line text form.
class KESBASE_API KESDictionary : public KESDictionaryBase {
 public:
  /// An empty dictionary whose misses go to `parent` (retained unless null).
  explicit KESDictionary(KESDictionary* parent = nullptr);
  /// Its own count and lock, the same parent, and every entry of `other` stored again with
  /// set(): nested dictionaries are shared, not duplicated, and a flat dotted key is read as a
  /// path again.
  KESDictionary(const KESDictionary& other);
  /// Clears the entries (releasing held dictionaries) and releases the parent. Releasing a
  /// dictionary that ends a chain of any length, nested or by parents, runs without recursion.
  ~KESDictionary() override;
  /// Gives up the parent, clears, takes every entry of `other` (as update) and `other`'s parent.
  /// Self-assignment changes nothing; `other` may live inside this dictionary; a parent whose
  /// chain leads back to this dictionary is not taken (the target then has no parent).
  KESDictionary& operator=(const KESDictionary& other);

  /// A new dictionary without parent holding `entries`, stored in order with set(key, value)
  /// (so a later entry replaces an earlier one of the same key, and a dotted key is read as a
  /// path); the reference holds its count of one.
  ///
  /// Example:
  ///   auto d = KESDictionary::make({{"width", 640}, {"title", "main"}, {"scale", 1.5},
  ///                                 {"window", KESDictionary::make({{"x", 1}})}});
  ///   d->getLong("window.x") is 1; KESDictionary::make() is an empty one.
  static KESRef<KESDictionary> make(std::initializer_list<std::pair<TStr, KESValue>> entries = {}) {
    KESRef<KESDictionary> made = KESRef<KESDictionary>::adopt(new KESDictionary);
    for (const std::pair<TStr, KESValue>& entry : entries) made->set(entry.first, entry.second);
    return made;
  }

  /// Stores under `key`, replacing what it held. A key whose path resolves into a nested
  /// dictionary (also one found through the parent chain) is stored there under its last
  /// segment; a one-segment key always in this dictionary; a path that does not resolve is
  /// stored here under the whole key, dots included (getters then read it as a path and miss).
  ///
  /// Example:
  ///   d->set("window.width", 640);  // no "window" yet: stored flat, under "window.width"
  ///   d->getLong("window.width") is 0 (the path misses) and marshal() leaves the entry out;
  ///   after d->set("window", w) with a dictionary w, d->set("window.width", 800) stores
  ///   "width" in w, and d->getLong("window.width") is 800.
  ///   d->set("", 5) stores under the empty key, a path of no segment that no getter reaches:
  ///   d->getLong("") is 0 and d->exists("") is false.
  void set(const TStr& key);  ///< an empty value
  /// Stores the boolean `flag`.
  void set(const TStr& key, bool flag);
  /// Stores a copy of `value` (a dictionary it holds is shared: one more reference).
  void set(const TStr& key, const KESValue& value);
  /// Stores `pointer`, neither owned nor dereferenced.
  void set(const TStr& key, void* pointer);
  /// Stores a copy of `text` as a string value.
  void set(const TStr& key, const TStr& text) override;
  /// Stores `list` as a string-list value (its encoded list text).
  void set(const TStr& key, const TList<TStr>& list);
  void set(const TStr& key, const char* text);  ///< the virtual set(key, TStr)
  /// Stores the 32-bit integer `number`.
  void set(const TStr& key, std::int32_t number);
  /// Stores an integer of another type (long, unsigned, std::size_t, std::int64_t …) as the
  /// 32-bit integer when it fits, otherwise as a double, reported through KESBase::logError
  /// (the rule of KESValue). Example: set("k", 5L) stores the integer 5 on every platform.
  template <class T, kesbase_detail::EnableIfWideInteger<T> = 0>
  void set(const TStr& key, T number) {
    if (kesbase_detail::fitsInt32(number)) {
      set(key, static_cast<std::int32_t>(number));
    } else {
      set(key, kesbase_detail::reportedDouble(number));
    }
  }
  /// Stores the double `number`.
  void set(const TStr& key, const double& number);
  /// Stores the same dictionary, one more reference.
  void set(const TStr& key, KESDictionary* dictionary);
  /// Stores a new copy of `dictionary`; the entry holds the copy's only reference.
  void set(const TStr& key, const KESDictionary& dictionary);
  /// Stores a null value, as set(key, KESValue()) does: nullptr means the null value (a null
  /// pointer of a kind is spelled with its type, static_cast<void*>(nullptr)).
  void set(const TStr& key, std::nullptr_t) { set(key, KESValue()); }
  /// Stores a new dictionary of `entries` (KESValue(entries)), so nested braces nest:
  /// d->set("size", {{"w", 4}, {"h", 3}}) makes size.w and size.h.
  void set(const TStr& key, std::initializer_list<std::pair<TStr, KESValue>> entries) {
    set(key, KESValue(entries));
  }
  /// Stores the nearest double to `number`; beyond the range of a double, infinity, reported
  /// through KESBase::logError. Example: set("x", 1.5L) stores the double 1.5.
  void set(const TStr& key, long double number) {
    set(key, kesbase_detail::longDoubleToDouble(number));
  }
  /// Stores the dictionary `dictionary` holds (or a null dictionary), one more reference, as
  /// set(key, dictionary.get()); the reference keeps its own.
  ///
  /// Example: auto child = KESDictionary::make(); d->set("child", child);  // child's count: 2
  template <class D, kesbase_detail::EnableIfDictionaryRef<D, KESDictionary> = 0>
  void set(const TStr& key, const KESRef<D>& dictionary) {
    set(key, static_cast<KESDictionary*>(dictionary.get()));
  }
  /// Refused at compile time: a pointer to const or volatile (a const KESDictionary* too), a
  /// function pointer or a pointer to member would be stored as the bool "not null". Store a
  /// copy (set(key, *p)) or the object itself (const_cast, when it may be retained and changed).
  /// Example: d->set("child", constDictPtr) does not compile; d->set("child", *constDictPtr)
  /// stores a copy.
  template <class P, kesbase_detail::EnableIfRefusedPointer<P> = 0>
  void set(const TStr& key, P pointer) {
    kesbase_detail::refusePointer<P>();
    (void)key;
    (void)pointer;
  }

  /// Getters: the first segment is looked up in this dictionary's own store; a miss (absent key,
  /// a path that does not resolve, or a kind the getter requires and does not find) asks the
  /// parent with the whole key, and without a parent gives the default.
  bool exists(const TStr& key) const;
  /// The value's bool conversion; false on a miss.
  bool getBool(const TStr& key) const;
  /// Requires a pointer value; other kinds miss.
  void* getPointer(const TStr& key) const;
  /// The value's text conversion; a null TStr on a miss.
  TStr getString(const TStr& key) const;
  /// The value's string-list conversion; an empty list on a miss.
  TList<TStr> getStringList(const TStr& key) const;
  /// The value's 32-bit integer conversion; 0 on a miss.
  std::int32_t getLong(const TStr& key) const;
  /// The value's double conversion; 0.0 on a miss.
  double getDouble(const TStr& key) const;
  /// Requires a dictionary value; the result is retained for the caller, who releases it (null,
  /// nothing retained, for a value holding null).
  KESDictionary* getDictionary(const TStr& key) const;
  /// A copy of the value; a null value on a miss without parent. A parent of another kind
  /// (a subclass) is asked through its virtual slot, once per miss, and its answer is the
  /// answer; an override that ends in this getValue walks on up the chain from there. Plain
  /// parents are looked up directly. Chains of any length, overrides included, need no more of
  /// the caller's stack than a small fixed budget (64 KB): past it the walk goes on, on the same
  /// thread, on stacks of its own, each as large as a thread's default stack, where an override
  /// runs with at least half of one.
  KESValue getValue(const TStr& key) const override;
  /// The kind found here; eValueEmpty on a miss (the parent is never asked).
  eValueType typeOf(const TStr& key) const;

  /// The value the getters read for `key` (the own store for the first segment, the path
  /// through nested dictionaries, then each parent with the whole key), or null when none has
  /// it: one walk, no copy. The pointer is to the stored value, in this dictionary or the one
  /// of the chain that holds it, valid until that entry is replaced or removed. A parent's
  /// override of getValue is not asked: find reads as exists() and the typed getters do.
  ///
  /// Example:
  ///   if (const KESValue* port = d->find("port")) use(port->asLong());
  ///   d->find("a.b") of a flat dotted key "a.b" (stored when "a" held no dictionary): null.
  [[nodiscard]] const KESValue* find(const TStr& key) const;
  /// The same for a value of `kind` only: a value of another kind counts as a miss and the walk
  /// goes on up the chain, as getPointer and getDictionary read.
  [[nodiscard]] const KESValue* find(const TStr& key, eValueType kind) const;

  /// Getters with a fallback: where the getter without it would miss (no dictionary of the chain
  /// has the key, or, for the pointer and dictionary getters, none has it with that kind), the
  /// fallback; where it finds the key, the value's conversion, as the getter gives it.
  ///
  /// Example: d->getLong("port", 8080) is 8080 without "port"; with "port" holding the string
  /// "x" it is 0 (the string's long conversion), not 8080.
  bool getBool(const TStr& key, bool fallback) const {
    const KESValue* v = find(key);
    return v != nullptr ? v->asBool() : fallback;
  }
  /// The pointer of a pointer value, or `fallback`.
  void* getPointer(const TStr& key, void* fallback) const {
    const KESValue* v = find(key, eValuePointer);
    return v != nullptr ? v->asVoidPointer() : fallback;
  }
  /// The value's text conversion, or `fallback`.
  TStr getString(const TStr& key, const TStr& fallback) const {
    const KESValue* v = find(key);
    return v != nullptr ? v->asString() : fallback;
  }
  /// The value's string-list conversion, or `fallback` (getStringList(key, {"a", "b"})).
  TList<TStr> getStringList(const TStr& key, const TList<TStr>& fallback) const {
    const KESValue* v = find(key);
    return v != nullptr ? v->asStringList() : fallback;
  }
  /// The value's 32-bit integer conversion, or `fallback`.
  std::int32_t getLong(const TStr& key, std::int32_t fallback) const {
    const KESValue* v = find(key);
    return v != nullptr ? v->asLong() : fallback;
  }
  /// The value's double conversion, or `fallback`.
  double getDouble(const TStr& key, double fallback) const {
    const KESValue* v = find(key);
    return v != nullptr ? v->asDouble() : fallback;
  }
  /// The held dictionary of a dictionary value (null for one holding null), or `fallback`;
  /// either way retained for the caller, who releases a non-null result, as getDictionary(key).
  ///
  /// Example: auto window = adoptRef(d->getDictionary("window", defaults.get()));
  KESDictionary* getDictionary(const TStr& key, KESDictionary* fallback) const {
    const KESValue* v = find(key, eValueDictionary);
    KESDictionary* result = v != nullptr ? v->asDictionary() : fallback;
    if (result != nullptr) result->retain();
    return result;
  }
  /// A copy of the value find(key) gives, or `fallback`. Not virtual (see find).
  KESValue getValue(const TStr& key, const KESValue& fallback) const {
    const KESValue* v = find(key);
    return v != nullptr ? *v : fallback;
  }

  /// getString(key).
  TStr get(const TStr& key) const override;
  /// exists(key).
  bool contains(const TStr& key) const override;
  /// This dictionary's own top-level keys, in the store's order: insertion order, where a key
  /// set again moves to the end, as if removed and stored again. The keys remove cannot reach,
  /// the empty key and a flat dotted key, keep their place when set again.
  ///
  /// Example: unmarshal of "k=d1,x=d2,k=d3" gives the keys x, k; of "=d1,x=d2,=d3" the keys
  /// "", x.
  TList<TStr> keys() const override;
  /// getString of each key of keys(), in that order.
  TList<TStr> values() const override;

  /// The own entries, key and value together, in the order of keys() (flat dotted keys and the
  /// empty key included, nothing of the parent): the stored cells, no copy and no lookup.
  /// Read-only; set, remove and clear are the way to change a dictionary, and none of them may
  /// run during the walk.
  ///
  /// Example:
  ///   for (const auto& [key, value] : d->items()) std::cout << key << '=' << value << '\n';
  ///   for (const auto& entry : *d) entry.key(), entry.value();  // the same walk
  TMapItems<TStr, const KESValue> items() const { return store.items(); }
  /// items().begin(): range-for over a dictionary walks its own entries.
  /// Example: for (const auto& [key, value] : *d) ...
  TMapItemIterator<TStr, const KESValue> begin() const { return items().begin(); }
  /// items().end().
  TMapItemIterator<TStr, const KESValue> end() const { return items().end(); }
  /// The number of this dictionary's own entries, what keys().count() gives, in constant time
  /// and without making the list: nothing of the parent, nothing inside nested dictionaries.
  std::int32_t count() const;
  /// count(), as standard containers and JSON objects name it.
  std::size_t size() const { return static_cast<std::size_t>(count()); }
  /// Whether the dictionary has no entry of its own (a parent's entries aside).
  bool empty() const { return count() == 0; }
  /// set(key, value) for each entry of `other`'s own store, in its order; keys only here stay;
  /// `other`'s parent is not looked at. Updating from itself changes nothing.
  void update(const KESDictionary& other);
  /// Clears every value (releasing held dictionaries) and empties the store; the parent stays.
  void clear() override;
  /// Removes the entry the key names, here or, for a path, in the nested dictionary where it
  /// ends. Never changes a parent.
  void remove(const TStr& key);

  /// The one-line text: the items of keys() joined by ","; an item is key "=" value text. A key
  /// that cannot be written gives an empty item: the empty key, a flat dotted key (reading
  /// reads every key as a path, so its value would land elsewhere), a key holding ",", "=" or a
  /// zero byte (reported). A dictionary nested in itself (an ancestor met again) or deeper than
  /// 128 levels is written as a null value ("a"), reported through KESBase::logError.
  TStr marshal() const;
  /// The item of `key` ("key=value text", the value found here or up the parent chain under
  /// exactly that key), or a null TStr when there is none, the key holds a dot, or it cannot be
  /// written (",", "=" or a zero byte in it, reported).
  TStr marshalItem(const TStr& key) const;
  /// A new dictionary without parent holding what the line's items give; the caller owns its
  /// count of one. Never refuses: malformed items are skipped.
  static KESDictionary* unmarshal(const TStr& text);
  /// Reads one "key=value text" item and stores it with set(); false (nothing stored) unless the
  /// item cuts into exactly two pieces at "=".
  bool unmarshalItem(const TStr& item);

  /// Deep equality: the same own keys (exactly, in any order), and under each key values of
  /// the same kind that are equal as KESValue == compares them, except that two dictionary
  /// values are compared by their contents, by this same rule. Parents are not compared. A
  /// dictionary nested in itself compares without end: a pair of dictionaries met again while
  /// it is being compared counts as equal, so two cycles of the same shape are equal. No
  /// recursion: chains of any depth compare.
  ///
  /// Example: with a = KESDictionary::make({{"a", 1}, {"b", "x"}}) and
  /// b = KESDictionary::make({{"b", "x"}, {"a", 1}}), `*a == *b` is true; made of {{"a", 1}}
  /// and of {{"a", "1"}} they differ (an integer and a string).
  bool operator==(const KESDictionary& other) const;
  /// The negation of ==.
  bool operator!=(const KESDictionary& other) const { return !(*this == other); }

  /// Writes the text form, marshal(). Example: `std::cout << *d` with d made of {{"a", 1}}
  /// prints "a=d1".
  template <class Traits>
  friend std::basic_ostream<char, Traits>& operator<<(std::basic_ostream<char, Traits>& out,
                                                      const KESDictionary& dictionary) {
    return out << dictionary.marshal();
  }

  /// The report overloads: each returns what the plain call returns and reports through
  /// KESBase::logError what it reports, and appends to `report` every loss of the call, in the
  /// order of the line (see KESTextReport for the kinds of entry).
  ///
  /// The promise of the pair: when marshal(report) adds no entry for a dictionary `d`,
  /// unmarshal(marshal(d), report) holds what `d` holds (its own entries, deep, kinds and
  /// values included; nested dictionaries' own entries, not their parents') and adds no entry.
  /// Writing reports a double whose six significant digits give another number, a null, empty
  /// or pointer value, a dictionary value holding no dictionary, a key holding ",", "=" or a
  /// zero byte, a flat dotted key or the empty key (neither has an item), a string holding a
  /// zero byte, a dictionary that holds itself and one nested deeper than 128 levels. Reading
  /// reports each item skipped (and why), each empty item, a value read otherwise than written
  /// (a letter of no kind, a null/empty/pointer letter, a bad escape, a zero byte, a bool or
  /// number payload that does not parse, a dictionary nested too deep), a key given again and a
  /// key path stored under a flat dotted key.
  ///
  /// Example: marshal(report) of { "pi": 3.14159265 } gives "pi=e3!2e14159" and one entry
  /// (eLossDoubleRounded, excerpt "3.14159", detail "3.14159265").
  TStr marshal(KESTextReport& report) const;
  /// marshalItem(key), with its losses appended to `report` (item 1).
  TStr marshalItem(const TStr& key, KESTextReport& report) const;
  /// unmarshal(text), with its losses appended to `report`.
  static KESDictionary* unmarshal(const TStr& text, KESTextReport& report);
  /// unmarshalItem(item), with its losses appended to `report` (item 1).
  bool unmarshalItem(const TStr& item, KESTextReport& report);

 protected:
  /// Walks `key` as a path. Returns the dictionary that holds (or would hold) its last segment,
  /// rewriting `key` to that segment and setting `*value` (when given) to its value or null;
  /// or null, leaving `key` unchanged. `searchParents` applies to the first segment only.
  KESDictionary* resolve(TStr& key, KESValue** value, bool searchParents) const;
  /// The value stored under exactly `key` (not split), here or, with `searchParents`, up the
  /// parent chain; null when none. Valid until that entry is removed or replaced.
  KESValue* _internalGetValue(const TStr& key, bool searchParents) const;

 private:
  friend struct kesbase_dictionary::KESDictionaryAccess;

  /// An empty dictionary without a parent whose store is made for `entries` (1 … 16) entries
  /// at once, in one block with its cells: what the reader makes of a short line.
  KESDictionary(int entries, KESDictionary* parentDictionary);

  TMap<TStr, KESValue> store;  ///< own entries
  KESDictionary* parent;       ///< retained while set; never this dictionary or a descendant of it
};

#if defined(__cpp_lib_format)
namespace std {
/// std::format("{}", dictionary): the text form, as operator<< writes it, with the format
/// options of a string. Example: std::format("{}", *d) with d made of {{"a", 1}} is "a=d1".
template <>
struct formatter<KESDictionary, char> : formatter<string_view, char> {
  /// Formats marshal() as a string.
  template <class FormatContext>
  auto format(const KESDictionary& dictionary, FormatContext& context) const {
    const TStr text = dictionary.marshal();
    return formatter<string_view, char>::format(string_view(text), context);
  }
};
}  // namespace std
#endif

#endif  // KESBASE_STD_DICTIONARY_KESDICTIONARY_H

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
// prefix of `other`'s entries is held. The copy constructor, unmarshal, marshal, marshalItem,
// keys, values and the getters: no result, and their sources unchanged. clear(), the destructor
// and release() allocate nothing.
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

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/dictionary/KESDictionaryBase.h"
#include "kesbase_std/dictionary/KESValue.h"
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

  /// Stores under `key`, replacing what it held. A key whose path resolves into a nested
  /// dictionary (also one found through the parent chain) is stored there under its last
  /// segment; a one-segment key always in this dictionary; a path that does not resolve is
  /// stored here under the whole key, dots included (getters then read it as a path and miss).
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
  /// A copy of the value; a null value on a miss without parent. The parent is asked through
  /// its virtual slot.
  KESValue getValue(const TStr& key) const override;
  /// The kind found here; eValueEmpty on a miss (the parent is never asked).
  eValueType typeOf(const TStr& key) const;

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
  /// The number of this dictionary's own entries, what keys().count() gives, in constant time
  /// and without making the list: nothing of the parent, nothing inside nested dictionaries.
  std::int32_t count() const;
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

  TMap<TStr, KESValue> store;  ///< own entries
  KESDictionary* parent;       ///< retained while set; never this dictionary or a descendant of it
};

#endif  // KESBASE_STD_DICTIONARY_KESDICTIONARY_H

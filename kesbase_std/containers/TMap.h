// SPDX-License-Identifier: MIT
// TMap<K,V>: a hash map that owns copies of its keys and values, a typed shell over the
// hash-map service of wexautil. The service holds storage, hashing and order (insertion order);
// TMap hands it a per-instantiation hook record (SHashMapInfo_tag) through which it makes,
// copies, compares, hashes and destroys keys and values. A map of pointers owns the pointer
// slots only, never the objects they point to. Keys use ::hash, which is seeded per process:
// iteration order is insertion order, but hash values differ between processes.
//
// Allocation failure: std::bad_alloc reaches the caller and nothing leaks. A failed copy
// constructor makes no map; insert, the non-const operator[] and operator= leave the map as it
// was (for a key already present, insert's new value is assigned last, so V's own assignment
// says what the value then holds: the old value for TStr, KESValue and pointers). find, begin
// and end make a service iterator on the heap and change nothing when that fails; value(),
// keys() and values() copy and change nothing. remove, erase, clear, the destructor, lookup,
// contains, count(), an iterator's step, key and dereference, and a walk of items() allocate
// nothing.
//
// Alignment: every stored key and value is aligned to its type, alignof(K) and alignof(V), over-
// aligned types included (up to what new serves them, as for any object the program makes with
// new): types aligned to at most 8 bytes share the map's pooled cells, others get cells of
// their own.
//
// Walking: range-for over a map gives its values (V&), in insertion order; items() gives the
// pairs, `for (auto& [key, value] : map.items())`, the key read-only. Both iterators are standard
// forward iterators, so the standard algorithms and ranges take them.
//
// Thread-safety: a map takes no lock.
// - No lock needed: distinct maps on different threads, also while maps of the same
//   instantiation are made and destroyed on other threads. The instantiation's shared record is
//   counted atomically, and its first build and last free are serialised inside: it is never
//   freed under a live map and never built twice.
// - The caller's lock: a map shared between threads, with its iterators, reads included: value()
//   and the const operator[] copy the stored value (a KESValue holding a dictionary retains it),
//   and the service gives no promise to concurrent readers. A map of pointers leaves the objects
//   it points to to their owners' rules.
#ifndef KESBASE_STD_CONTAINERS_TMAP_H
#define KESBASE_STD_CONTAINERS_TMAP_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/containers/RecordLife.h"
#include "kesbase_std/containers/TList.h"
#include "wexautil/TStr.h"
#include "wexautil/hashmap.h"

template <class K, class V>
class TMap;

namespace kesbase_detail {

/// Whether a key type has what the map's hooks call: `::hash(const K&)` giving a 32-bit hash
/// (found in the global namespace where TMap.h is included, as the library's own hash(const
/// TStr&) is) and `==`.
template <class K, class = void>
struct IsMapKey : std::false_type {};
template <class K>
struct IsMapKey<K,
                std::void_t<decltype(std::uint32_t(::hash(std::declval<const K&>()))),
                            decltype(bool(std::declval<const K&>() == std::declval<const K&>()))>>
    : std::true_type {};

/// What both map iterators share: one owned service iterator, copied with
/// hashmapiter_init_from so that every iterator object owns its own, and every operation.
/// `Value` is V for TMapIterator and const V for TMapConstIterator.
template <class Derived, class K, class Value>
class MapIteratorBase {
 public:
  /// Forward: a copy stands at the same pair, and the walk can be repeated.
  using iterator_category = std::forward_iterator_tag;
  /// The value type (the iterators give values; items() gives keys with them).
  using value_type = std::remove_cv_t<Value>;
  /// Distances between positions, as std::distance counts them.
  using difference_type = std::ptrdiff_t;
  /// operator->.
  using pointer = Value*;
  /// operator*: the stored value itself.
  using reference = Value&;

  /// The stored value; not at the end position.
  Value& operator*() const { return *static_cast<Value*>(hashmapiter_dereference(iter)); }
  /// The stored value as a pointer; null at the end.
  Value* operator->() const { return static_cast<Value*>(hashmapiter_dereference(iter)); }
  /// The stored key, read-only; not at the end position.
  const K& key() const { return *static_cast<const K*>(hashmapiter_key(iter)); }
  /// Steps to the next pair in insertion order, or to the end.
  Derived& operator++() {
    hashmapiter_next(iter);
    return static_cast<Derived&>(*this);
  }
  /// Steps to the next pair; returns an iterator at the pair it stood at.
  Derived operator++(int) {
    Derived before(static_cast<const Derived&>(*this));
    hashmapiter_next(iter);
    return before;
  }
  // The comparisons are hidden friends over two Derived: as members of the base they would
  // compare a base with a Derived, which C++20 finds ambiguous against the reversed candidate.
  /// True unless both stand at the same pair (or both at the end) of the same map; two
  /// singular iterators stand at the same place.
  friend bool operator!=(const Derived& a, const Derived& b) { return !(a == b); }
  /// True when both stand at the same pair (or both at the end) of the same map.
  friend bool operator==(const Derived& a, const Derived& b) {
    if (a.serviceIterator() == nullptr || b.serviceIterator() == nullptr) {
      return a.serviceIterator() == b.serviceIterator();
    }
    return hashmapiter_equal(a.serviceIterator(), b.serviceIterator()) != 0;
  }
  /// The service iterator; ownership stays with this object.
  void* serviceIterator() const { return iter; }

 protected:
  explicit MapIteratorBase(void* serviceIterator) noexcept : iter(serviceIterator) {}
  MapIteratorBase(const MapIteratorBase& other)
      : iter(other.iter != nullptr ? hashmapiter_init_from(other.iter) : nullptr) {}
  MapIteratorBase& operator=(const MapIteratorBase& other) {
    if (this != &other) {
      void* fresh = other.iter != nullptr ? hashmapiter_init_from(other.iter) : nullptr;
      hashmapiter_uninit(iter);
      iter = fresh;
    }
    return *this;
  }
  ~MapIteratorBase() { hashmapiter_uninit(iter); }

 private:
  void* iter;  ///< owned service iterator; null only in a singular iterator
};

/// The size every map of the library is made with: the service's sizing hint for a new map.
inline constexpr int kMapSize = 17;

/// Calls visit(void* key, void* value) with the cells of each pair of the service map `map`, in
/// insertion order: the one walk of the members that copy a whole map out. A free function, so
/// that its instantiations stay out of the exported class.
template <class Visit>
void forEachCell(void* map, Visit visit) {
  std::uint32_t position = 0;
  void* key = nullptr;
  void* value = nullptr;
  while (hashmap_next_pair(map, &position, &key, &value) != 0) visit(key, value);
}

}  // namespace kesbase_detail

/// A position in a TMap that gives the stored value for change.
template <class K, class V>
class TMapIterator : public kesbase_detail::MapIteratorBase<TMapIterator<K, V>, K, V> {
  using Base = kesbase_detail::MapIteratorBase<TMapIterator<K, V>, K, V>;

 public:
  /// A singular iterator, standing nowhere (the standard's iterator concepts ask for one): it
  /// may only be assigned to, copied, compared with another singular iterator, or destroyed.
  TMapIterator() noexcept : Base(nullptr) {}
  /// Takes over a service iterator (from hashmap_begin, hashmap_end, hashmap_find).
  explicit TMapIterator(void* serviceIterator) noexcept : Base(serviceIterator) {}
  /// An iterator at `entry` of `map` (an entry from hashmap_insert).
  TMapIterator(const TMap<K, V>& map, void* entry)
      : Base(hashmapiter_init_from_entry(map.handle(), entry)) {}
  /// An iterator at the same place, with a service iterator of its own.
  TMapIterator(const TMapIterator&) = default;
  /// Moves to `other`'s place.
  TMapIterator& operator=(const TMapIterator&) = default;
  virtual ~TMapIterator() = default;
};

/// A position in a TMap that gives the stored value read-only.
template <class K, class V>
class TMapConstIterator
    : public kesbase_detail::MapIteratorBase<TMapConstIterator<K, V>, K, const V> {
  using Base = kesbase_detail::MapIteratorBase<TMapConstIterator<K, V>, K, const V>;

 public:
  /// A singular iterator, standing nowhere (the standard's iterator concepts ask for one): it
  /// may only be assigned to, copied, compared with another singular iterator, or destroyed.
  TMapConstIterator() noexcept : Base(nullptr) {}
  /// Takes over a service iterator (from hashmap_begin, hashmap_end, hashmap_find).
  explicit TMapConstIterator(void* serviceIterator) noexcept : Base(serviceIterator) {}
  /// An iterator at `entry` of `map` (an entry from hashmap_insert).
  TMapConstIterator(const TMap<K, V>& map, void* entry)
      : Base(hashmapiter_init_from_entry(map.handle(), entry)) {}
  /// An iterator at the same place, with a service iterator of its own.
  TMapConstIterator(const TMapConstIterator&) = default;
  /// Moves to `other`'s place.
  TMapConstIterator& operator=(const TMapConstIterator&) = default;
  virtual ~TMapConstIterator() = default;
};

template <class K, class Value>
class TMapItemIterator;
template <class K, class Value>
class TMapItems;

/// One pair of a map as items() walks it: its stored key and value, by reference (the map's own
/// cells, no copy). `Value` is V, or const V for a const map or a dictionary. It is read as a
/// pair, also with structured bindings: `key` is the first element, `value` the second.
///
/// The entry a TMapItemIterator gives lives inside the iterator and moves with it: read or copy
/// what is needed before the iterator steps or ends. A copy of an entry (auto [k, v] = ...)
/// names the same cells.
///
/// Example:
///   for (auto& [key, value] : map.items()) value += "!";   // key is const K&, value V&
///   for (const auto& entry : map.items()) use(entry.key(), entry.value());
template <class K, class Value>
class TMapEntry {
 public:
  /// An entry of the same pair.
  TMapEntry(const TMapEntry&) noexcept = default;
  /// Not assignable: an entry is a view of a pair, and the one an iterator holds is its place.
  TMapEntry& operator=(const TMapEntry&) = delete;
  ~TMapEntry() = default;

  /// The stored key, read-only.
  const K& key() const noexcept { return *keyCell; }
  /// The stored value (for change unless `Value` is const).
  Value& value() const noexcept { return *valueCell; }
  /// Element I of the pair (0: key(), 1: value()), for structured bindings.
  template <std::size_t I>
  decltype(auto) get() const noexcept {
    static_assert(I < 2, "a map entry has two elements: the key and the value");
    if constexpr (I == 0) {
      return key();
    } else {
      return value();
    }
  }

 private:
  friend class TMapItemIterator<K, Value>;
  TMapEntry() noexcept = default;

  const K* keyCell = nullptr;  ///< the stored key's cell; null at the end position
  Value* valueCell = nullptr;  ///< the stored value's cell; null at the end position
};

namespace std {
/// A map entry is read as a pair (structured bindings).
template <class K, class Value>
struct tuple_size<TMapEntry<K, Value>> : std::integral_constant<std::size_t, 2> {};
/// The key of a map entry: const K.
template <class K, class Value>
struct tuple_element<0, TMapEntry<K, Value>> {
  using type = const K;  ///< keys are never changed in place
};
/// The value of a map entry: V, or const V.
template <class K, class Value>
struct tuple_element<1, TMapEntry<K, Value>> {
  using type = Value;  ///< as the entry gives it
};
}  // namespace std

/// A position in a walk of items(): a standard forward iterator whose element is the pair
/// (TMapEntry) at that position, in insertion order. It holds no service iterator, so making,
/// copying and stepping one allocate nothing. Inserting into the map during a walk is not
/// allowed; removing the pair an iterator stands at (TMap::remove) leaves the iterator able to
/// step on.
///
/// Example: std::find_if(m.items().begin(), m.items().end(),
///                       [](const auto& e) { return e.value() == "blue"; })->key()
template <class K, class Value>
class TMapItemIterator {
 public:
  /// Forward: a copy stands at the same pair, and the walk can be repeated.
  using iterator_category = std::forward_iterator_tag;
  /// The element: a view of one pair.
  using value_type = TMapEntry<K, Value>;
  /// Distances between positions, as std::distance counts them.
  using difference_type = std::ptrdiff_t;
  /// operator->.
  using pointer = TMapEntry<K, Value>*;
  /// operator*: the entry the iterator holds (so auto& [k, v] binds to it).
  using reference = TMapEntry<K, Value>&;

  /// The end position of every walk (also a singular iterator).
  TMapItemIterator() noexcept = default;
  /// An iterator at the same pair.
  TMapItemIterator(const TMapItemIterator& other) noexcept
      : mapHandle(other.mapHandle), position(other.position) {
    copyCells(other);
  }
  /// Moves to `other`'s place.
  TMapItemIterator& operator=(const TMapItemIterator& other) noexcept {
    mapHandle = other.mapHandle;
    position = other.position;
    copyCells(other);
    return *this;
  }
  ~TMapItemIterator() = default;

  /// The pair at the iterator; not at the end position.
  reference operator*() const noexcept { return entry; }
  /// The pair at the iterator, as a pointer; not at the end position.
  pointer operator->() const noexcept { return &entry; }
  /// Steps to the next pair in insertion order, or to the end.
  TMapItemIterator& operator++() noexcept {
    step();
    return *this;
  }
  /// Steps to the next pair; returns an iterator at the pair it stood at.
  TMapItemIterator operator++(int) noexcept {
    TMapItemIterator before(*this);
    step();
    return before;
  }
  /// True when both stand at the same pair, or both at the end.
  friend bool operator==(const TMapItemIterator& a, const TMapItemIterator& b) noexcept {
    return a.place() == b.place();
  }
  /// The negation of ==.
  friend bool operator!=(const TMapItemIterator& a, const TMapItemIterator& b) noexcept {
    return !(a == b);
  }

 private:
  template <class, class>
  friend class TMapItems;
  /// At the first pair of the service map `handle` (the end when it has none).
  explicit TMapItemIterator(void* handle) noexcept : mapHandle(handle) { step(); }

  /// The pair's place: its key cell, unique while the pair lives; null at the end.
  const K* place() const noexcept { return entry.keyCell; }
  void copyCells(const TMapItemIterator& other) noexcept {
    entry.keyCell = other.entry.keyCell;
    entry.valueCell = other.entry.valueCell;
  }
  void step() noexcept {
    void* key = nullptr;
    void* value = nullptr;
    if (mapHandle != nullptr && hashmap_next_pair(mapHandle, &position, &key, &value) != 0) {
      entry.keyCell = static_cast<const K*>(key);
      entry.valueCell = static_cast<Value*>(value);
    } else {
      mapHandle = nullptr;
      entry.keyCell = nullptr;
      entry.valueCell = nullptr;
    }
  }

  void* mapHandle = nullptr;          ///< the walked map; null once at the end
  std::uint32_t position = 0;         ///< the service's position, just after the current pair
  mutable TMapEntry<K, Value> entry;  ///< the current pair; equality compares its key cell
};

/// The pairs of a map in insertion order, as items() gives them: a standard range (begin, end)
/// of TMapEntry. It refers to the map and is valid while the map lives; it sees what the map
/// holds when it is walked.
///
/// Example: auto pairs = map.items(); std::distance(pairs.begin(), pairs.end()) is map.count().
template <class K, class Value>
class TMapItems {
 public:
  /// Its iterator.
  using iterator = TMapItemIterator<K, Value>;
  /// The same: the constness of the values is in `Value`.
  using const_iterator = TMapItemIterator<K, Value>;

  /// The walk of the service map `handle` (a TMap's handle()).
  explicit TMapItems(void* handle) noexcept : mapHandle(handle) {}
  /// At the first pair (end() for an empty map).
  iterator begin() const noexcept { return iterator(mapHandle); }
  /// The end position.
  iterator end() const noexcept { return iterator(); }

 private:
  void* mapHandle;  ///< the walked map, not owned
};

template <class K, class V>
/// A hash map that owns copies of its keys and values and iterates in insertion order.
class TMap {
  static_assert(kesbase_detail::IsMapKey<K>::value,
                "a TMap key type needs std::uint32_t hash(const K&) declared in the global "
                "namespace before TMap.h is included, and operator==");

 public:
  /// An empty map; `size` is the service's sizing hint (hashmap_init): the library passes
  /// kMapSize, and the count of a short line it reads.
  explicit TMap(int size = kesbase_detail::kMapSize);
  /// An independent copy of `other`'s keys and values, in the same order.
  TMap(const TMap& other);
  /// Destroys every key and value (for pointer values: the slots only).
  virtual ~TMap();
  /// Replaces the contents with copies of `other`'s, whole or not at all (the copy is made
  /// first); assigning a map to itself changes nothing.
  TMap& operator=(const TMap& other);

  /// An iterator at `key`'s pair, equal to end() when absent.
  TMapIterator<K, V> find(const K& key);
  /// A read-only iterator at `key`'s pair, equal to end() when absent.
  TMapConstIterator<K, V> find(const K& key) const;
  /// True when `key` has a pair.
  bool contains(const K& key) const;
  /// A copy of the value under `key`; a default V (null string, null pointer) when absent.
  const V value(const K& key) const;
  /// The same as value(key); never adds an entry.
  const V operator[](const K& key) const;
  /// The value under `key`, for change; an absent key is first inserted with a default V (when
  /// that fails, nothing was added).
  V& operator[](const K& key);
  /// The stored value under `key`, or null; nothing is copied or added.
  V* lookup(const K& key) const;

  /// Stores copies of `key` and `value` (a key already present gets the value replaced);
  /// returns an iterator at the pair. When it fails for want of memory the map is as it was:
  /// a new pair is taken out again, and a present key's value is assigned only once the
  /// iterator exists. The flag is accepted and has no effect.
  TMapIterator<K, V> insert(const K& key, const V& value, bool replace = true);
  /// Removes `key`'s pair; an absent key changes nothing.
  void remove(const K& key);
  /// Removes the pair at `it`.
  void erase(TMapIterator<K, V> it);
  /// Destroys every key and value; the map stays usable and empty.
  void clear();

  /// An iterator at the first pair in insertion order (end() when empty).
  TMapIterator<K, V> begin();
  /// The end position, after the last pair.
  TMapIterator<K, V> end();
  /// A read-only iterator at the first pair.
  TMapConstIterator<K, V> begin() const;
  /// The read-only end position.
  TMapConstIterator<K, V> end() const;
  /// The pairs in insertion order, key and value together: `for (auto& [key, value] :
  /// map.items())` gives `const K& key` and `V& value` (const V& from a const map), the stored
  /// cells, with no copy and no lookup. Range-for over the map itself gives the values only
  /// (V&), as it always has. Neither may insert while it walks.
  ///
  /// Example:
  ///   TMap<TStr, TStr> colours;  colours.insert("sky", "blue");
  ///   for (auto& [name, colour] : colours.items()) colour += "!";  // sky -> "blue!"
  ///   for (TStr& colour : colours) ...                               // values only
  ///
  /// (A template only so that the instantiations the library exports leave it out.)
  template <int = 0>
  TMapItems<K, V> items() {
    return TMapItems<K, V>(mapHandle);
  }
  /// The pairs of a const map: `const K&` keys and `const V&` values.
  template <int = 0>
  TMapItems<K, const V> items() const {
    return TMapItems<K, const V>(mapHandle);
  }
  /// Copies of the keys / values in iteration order.
  TList<K> keys() const;
  /// Copies of the values in iteration order.
  TList<V> values() const;

  /// The number of pairs.
  std::int32_t count() const;
  /// count(), as standard containers name it. (Templates, as items() is, so that the
  /// instantiations the library exports leave them out.)
  template <int = 0>
  std::size_t size() const {
    return static_cast<std::size_t>(count());
  }
  /// Whether the map holds no pair, as standard containers name it.
  template <int = 0>
  bool empty() const {
    return count() == 0;
  }
  /// Bytes of storage the service holds for the map.
  std::int32_t allocatedStorageBytes() const;
  /// The service handle; ownership stays with the map.
  void* handle() const;

 private:
  static void* newKey(void*);
  static void copyKey(void*, void* src, void* dst);
  static std::int32_t deleteKey(void*, void* p);
  static int equalKey(void*, void* a, void* b);
  static std::uint32_t hash(void*, void* k);
  static void* newVal(void*);
  static void copyVal(void*, void* src, void* dst);
  static std::int32_t deleteVal(void*, void* p);

  static SHashMapInfo_tag* acquireRecord();
  static void fillRecord(SHashMapInfo_tag& r);
  static void releaseOwnRecord(void* record);
  static void releaseRecord(SHashMapInfo_tag* record);

  void* mapHandle;  ///< the service's map, owned; never null

  static SHashMapInfo_tag* sinfo;  ///< this instantiation's record; null while no map lives
  static kesbase_detail::RecordLife<SHashMapInfo_tag> life;
};

template <class K, class V>
SHashMapInfo_tag* TMap<K, V>::sinfo = nullptr;
template <class K, class V>
kesbase_detail::RecordLife<SHashMapInfo_tag> TMap<K, V>::life;

// Members are defined outside the class so that the instantiations the library exports are
// compiled once, in the library, and callers use those (extern template below).

template <class K, class V>
TMap<K, V>::TMap(int size)
    : mapHandle(kesbase_detail::boundToRecord(
          acquireRecord(), &releaseRecord,
          [size](SHashMapInfo_tag* record) { return hashmap_init(size, record); })) {}

template <class K, class V>
TMap<K, V>::TMap(const TMap& other) : mapHandle(nullptr) {
  // The copy is bound to this module's record, so that its destruction here balances it.
  SHashMapInfo_tag* record = acquireRecord();
  if (hashmap_info(other.mapHandle) == record) {
    mapHandle = kesbase_detail::boundToRecord(record, &releaseRecord, [&](SHashMapInfo_tag*) {
      return hashmap_duplicate(other.mapHandle);
    });
    return;
  }
  mapHandle = kesbase_detail::boundToRecord(record, &releaseRecord, [&](SHashMapInfo_tag* r) {
    return hashmap_init(hashmap_count(other.mapHandle), r);
  });
  // An unfinished copy is no object: no destructor runs, so it is taken apart here.
  try {
    kesbase_detail::forEachCell(
        other.mapHandle, [this](void* key, void* value) { hashmap_insert(mapHandle, key, value); });
  } catch (...) {
    hashmap_uninit(mapHandle);
    releaseRecord(record);
    throw;
  }
}

template <class K, class V>
TMap<K, V>::~TMap() {
  SHashMapInfo_tag* record = hashmap_info(mapHandle);
  hashmap_uninit(mapHandle);
  releaseRecord(record);
}

template <class K, class V>
TMap<K, V>& TMap<K, V>::operator=(const TMap& other) {
  if (this != &other) {
    // Copy, then exchange the handles: a failed copy leaves this map untouched. Each handle
    // keeps the record it was made with, and the copy's destructor gives the old one back.
    TMap copy(other);
    void* mine = mapHandle;
    mapHandle = copy.mapHandle;
    copy.mapHandle = mine;
  }
  return *this;
}

template <class K, class V>
TMapIterator<K, V> TMap<K, V>::find(const K& key) {
  return TMapIterator<K, V>(hashmap_find(mapHandle, const_cast<K*>(&key)));
}

template <class K, class V>
TMapConstIterator<K, V> TMap<K, V>::find(const K& key) const {
  return TMapConstIterator<K, V>(hashmap_find(mapHandle, const_cast<K*>(&key)));
}

template <class K, class V>
bool TMap<K, V>::contains(const K& key) const {
  return lookup(key) != nullptr;
}

template <class K, class V>
V* TMap<K, V>::lookup(const K& key) const {
  return static_cast<V*>(hashmap_lookup(mapHandle, const_cast<K*>(&key)));
}

template <class K, class V>
const V TMap<K, V>::value(const K& key) const {
  V* stored = lookup(key);
  return stored != nullptr ? *stored : V();
}

template <class K, class V>
const V TMap<K, V>::operator[](const K& key) const {
  return value(key);
}

template <class K, class V>
V& TMap<K, V>::operator[](const K& key) {
  if (V* stored = lookup(key)) return *stored;
  // What insert(key, V(), false) stores, without an iterator: an absent key placed last gets
  // a new default value (the newVal hook), a new pair the service stores whole or not at all;
  // nothing is allocated after it.
  return *static_cast<V*>(hashmap_place_last(mapHandle, const_cast<K*>(&key)));
}

template <class K, class V>
TMapIterator<K, V> TMap<K, V>::insert(const K& key, const V& value, bool) {
  // The returned iterator is a heap block of the service. For a present key it is made before
  // the value is assigned; for a new pair only the entry the insert returns can place it, so
  // the pair is taken out again when making it fails (the new pair is the last one, and taking
  // it out allocates nothing).
  if (V* stored = lookup(key)) {
    void* at = hashmap_find(mapHandle, const_cast<K*>(&key));
    try {
      *stored = value;
    } catch (...) {
      hashmapiter_uninit(at);
      throw;
    }
    return TMapIterator<K, V>(at);  // takes it over; no copy is made on the way out
  }
  void* entry = hashmap_insert(mapHandle, const_cast<K*>(&key), const_cast<V*>(&value));
  try {
    return TMapIterator<K, V>(*this, entry);
  } catch (...) {
    hashmap_remove(mapHandle, const_cast<K*>(&key));
    throw;
  }
}

template <class K, class V>
void TMap<K, V>::remove(const K& key) {
  hashmap_remove(mapHandle, const_cast<K*>(&key));
}

template <class K, class V>
void TMap<K, V>::erase(TMapIterator<K, V> it) {
  hashmap_erase(mapHandle, it.serviceIterator());
}

template <class K, class V>
void TMap<K, V>::clear() {
  hashmap_clear(mapHandle);
}

template <class K, class V>
TMapIterator<K, V> TMap<K, V>::begin() {
  return TMapIterator<K, V>(hashmap_begin(mapHandle));
}

template <class K, class V>
TMapIterator<K, V> TMap<K, V>::end() {
  return TMapIterator<K, V>(hashmap_end(mapHandle));
}

template <class K, class V>
TMapConstIterator<K, V> TMap<K, V>::begin() const {
  return TMapConstIterator<K, V>(hashmap_begin(mapHandle));
}

template <class K, class V>
TMapConstIterator<K, V> TMap<K, V>::end() const {
  return TMapConstIterator<K, V>(hashmap_end(mapHandle));
}

template <class K, class V>
TList<K> TMap<K, V>::keys() const {
  TList<K> result;
  kesbase_detail::forEachCell(
      mapHandle, [&result](void* key, void*) { result.append(*static_cast<const K*>(key)); });
  return result;
}

template <class K, class V>
TList<V> TMap<K, V>::values() const {
  TList<V> result;
  kesbase_detail::forEachCell(
      mapHandle, [&result](void*, void* value) { result.append(*static_cast<const V*>(value)); });
  return result;
}

template <class K, class V>
std::int32_t TMap<K, V>::count() const {
  return hashmap_count(mapHandle);
}

template <class K, class V>
std::int32_t TMap<K, V>::allocatedStorageBytes() const {
  return hashmap_allocated(mapHandle);
}

template <class K, class V>
void* TMap<K, V>::handle() const {
  return mapHandle;
}

namespace kesbase_detail {

/// The alignment every cell from hashmap_cell_allocate has: the pool's lines, and both cells in
/// them, are 8-byte aligned.
inline constexpr std::size_t kPooledCellAlignment = 8;

/// Whether a T lives in a cell of the map's pool. A type aligned to more (long double, an
/// alignas(16) or alignas(32) type) gets a cell of its own from new, aligned to alignof(T) as
/// for any T the program makes with new (TList's elements are made so too).
template <class T>
inline constexpr bool kPooledCell = alignof(T) <= kPooledCellAlignment;

/// A new default T in a cell of the map whose hook runs (hashmap_cell_allocate), or from new
/// for a type the pool does not align.
template <class T>
void* newCell() {
  if constexpr (!kPooledCell<T>) {
    return new T();
  } else {
    void* cell = hashmap_cell_allocate(sizeof(T));
    if constexpr (std::is_nothrow_default_constructible_v<T>) {
      return new (cell) T();
    } else {
      try {
        return new (cell) T();
      } catch (...) {
        hashmap_cell_free(cell, sizeof(T));
        throw;
      }
    }
  }
}

/// Destroys the T in a cell from newCell (through its virtual destructor when T has one) and
/// gives the cell back; null is ignored.
template <class T>
void deleteCell(void* cell) noexcept {
  if (cell == nullptr) return;
  if constexpr (!kPooledCell<T>) {
    delete static_cast<T*>(cell);
  } else {
    static_cast<T*>(cell)->~T();
    hashmap_cell_free(cell, sizeof(T));
  }
}

}  // namespace kesbase_detail

template <class K, class V>
void* TMap<K, V>::newKey(void*) {
  return kesbase_detail::newCell<K>();
}

template <class K, class V>
void TMap<K, V>::copyKey(void*, void* src, void* dst) {
  *static_cast<K*>(dst) = *static_cast<K*>(src);
}

template <class K, class V>
std::int32_t TMap<K, V>::deleteKey(void*, void* p) {
  kesbase_detail::deleteCell<K>(p);
  return 0;
}

template <class K, class V>
int TMap<K, V>::equalKey(void*, void* a, void* b) {
  return *static_cast<K*>(a) == *static_cast<K*>(b) ? 1 : 0;
}

template <class K, class V>
std::uint32_t TMap<K, V>::hash(void*, void* k) {
  return ::hash(*static_cast<K*>(k));
}

template <class K, class V>
void* TMap<K, V>::newVal(void*) {
  return kesbase_detail::newCell<V>();
}

template <class K, class V>
void TMap<K, V>::copyVal(void*, void* src, void* dst) {
  *static_cast<V*>(dst) = *static_cast<V*>(src);
}

template <class K, class V>
std::int32_t TMap<K, V>::deleteVal(void*, void* p) {
  kesbase_detail::deleteCell<V>(p);
  return 0;
}

template <class K, class V>
SHashMapInfo_tag* TMap<K, V>::acquireRecord() {
  return life.acquire(sinfo, sizeof(SHashMapInfo_tag), fillRecord, releaseOwnRecord);
}

template <class K, class V>
void TMap<K, V>::fillRecord(SHashMapInfo_tag& r) {
  r.recordSize = sizeof(SHashMapInfo_tag);
  r.keySize = sizeof(K);
  r.valueSize = sizeof(V);
  r.useCount = 0;
  r.equalKey = equalKey;
  r.hash = hash;
  r.copyKey = copyKey;
  r.copyVal = copyVal;
  r.newKey = newKey;
  r.newVal = newVal;
  r.deleteKey = deleteKey;
  r.deleteVal = deleteVal;
  r.version = kHashMapRecordVersion;
}

template <class K, class V>
void TMap<K, V>::releaseOwnRecord(void* record) {
  life.release(sinfo, static_cast<SHashMapInfo_tag*>(record));
}

template <class K, class V>
void TMap<K, V>::releaseRecord(SHashMapInfo_tag* record) {
  // A record built by this module carries this module's hooks.
  life.giveBack(sinfo, record, record->newKey == &TMap::newKey);
}

// The string table instantiation is on the library's boundary: compiled once, in the library.
extern template class KESBASE_API TMap<TStr, TStr>;

#endif  // KESBASE_STD_CONTAINERS_TMAP_H

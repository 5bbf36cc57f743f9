// SPDX-License-Identifier: MIT
// TList<T>: an ordered list that owns copies of its elements, a typed shell over the list
// service of wexautil. The service holds storage and order; TList hands it a per-instantiation
// hook record (SListInfo_tag) through which it makes, copies, compares and destroys elements.
// A list of pointers owns the pointer cells only, never the objects they point to.
//
// Allocation failure: std::bad_alloc reaches the caller and nothing leaks. A failed copy
// constructor makes no list; push and append add nothing; operator= leaves a prefix, in order,
// of `other`'s elements. The destructor, count(), at() and an iterator's step allocate nothing
// (making or copying an iterator allocates).
//
// Thread-safety: a list takes no lock.
// - No lock needed: distinct lists on different threads, also while lists of the same
//   instantiation are made and destroyed on other threads. The instantiation's shared record is
//   counted atomically, and its first build and last free are serialised inside: it is never
//   freed under a live list and never built twice.
// - The caller's lock: a list shared between threads, with its iterators, reads included (the
//   service gives no promise to concurrent readers). A list of pointers leaves the objects it
//   points to to their owners' rules.
#ifndef KESBASE_STD_CONTAINERS_TLIST_H
#define KESBASE_STD_CONTAINERS_TLIST_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "kesbase_std/containers/RecordLife.h"
#include "wexautil/list.h"

template <class T>
class TList;

/// A position in a TList. Every iterator owns its own service iterator. It gives the stored
/// element for change, also when it came from a const list.
///
/// A standard forward iterator: the traits below let the algorithms, containers and ranges of
/// the standard library take a pair of them (std::ranges::range holds for TList in C++20).
/// Making or copying one allocates a service iterator; stepping does not.
///
/// Example:
///   TList<TStr> names{"red", "blue"};
///   std::find(names.begin(), names.end(), TStr("blue")) != names.end();  // true
///   std::vector<TStr> copy(names.begin(), names.end());                  // "red", "blue"
template <class T>
class TListIterator {
 public:
  /// Forward: a copy stands at the same element, and the walk can be repeated.
  using iterator_category = std::forward_iterator_tag;
  /// The element type.
  using value_type = T;
  /// Distances between positions, as std::distance counts them.
  using difference_type = std::ptrdiff_t;
  /// operator->.
  using pointer = T*;
  /// operator*: the stored element itself.
  using reference = T&;

  /// A singular iterator, standing nowhere (the standard's iterator concepts ask for one): it
  /// may only be assigned to, copied, compared with another singular iterator, or destroyed.
  TListIterator() noexcept : iter(nullptr) {}
  /// An iterator at `entry` of `list`; a null entry is the end position.
  TListIterator(const TList<T>& list, void* entry) : iter(list_iter_init(list.handle(), entry)) {}
  /// An iterator at the same place, with a service iterator of its own.
  TListIterator(const TListIterator& other) : iter(nullptr) { *this = other; }
  /// Moves to `other`'s place; self-assignment changes nothing.
  TListIterator& operator=(const TListIterator& other) {
    if (this != &other) {
      void* fresh = other.iter != nullptr
                        ? list_iter_init(list_iter_list(other.iter), list_iter_entry(other.iter))
                        : nullptr;
      if (iter != nullptr) list_iter_uninit(iter);
      iter = fresh;
    }
    return *this;
  }
  ~TListIterator() {
    if (iter != nullptr) list_iter_uninit(iter);
  }

  /// The element at the iterator, for change; not at the end position.
  T& operator*() const { return *static_cast<T*>(list_iter_dereference(iter)); }
  /// The element at the iterator, as a pointer; null at the end.
  T* operator->() const { return static_cast<T*>(list_iter_dereference(iter)); }
  /// Steps to the next element, or to the end.
  TListIterator& operator++() {
    list_iter_next(iter);
    return *this;
  }
  /// Steps to the next element; returns an iterator at the element it stood at.
  TListIterator operator++(int) {
    TListIterator before(*this);
    list_iter_next(iter);
    return before;
  }
  /// True unless both stand at the same place of the same list (two singular iterators stand
  /// at the same place).
  bool operator!=(const TListIterator& other) const {
    if (iter == nullptr || other.iter == nullptr) return iter != other.iter;
    return list_iter_not_equal(iter, other.iter) != 0;
  }
  /// True when both stand at the same place of the same list.
  bool operator==(const TListIterator& other) const { return !(*this != other); }
  /// The service entry at which the iterator stands (null at the end).
  void* entry() const { return list_iter_entry(iter); }

 private:
  void* iter;  ///< owned service iterator; null only in a singular iterator
};

template <class T>
/// An ordered list that owns copies of its elements (a list of pointers owns only the pointers).
class TList {
 public:
  /// An empty list.
  TList()
      : listHandle(kesbase_detail::boundToRecord(
            acquireRecord(), &releaseRecord,
            [](SListInfo_tag* record) { return list_init(record); })) {}
  /// An independent list with copies of `other`'s elements in the same order.
  TList(const TList& other) : TList() { list_append(listHandle, other.listHandle); }
  /// A list holding copies of `values`, in their order. As with the standard containers, braces
  /// take the elements: TList<TStr>{x} is a list of one element whenever x converts to T (a
  /// KESValue x too: then its text), and TList<TStr>(x) is the copy or conversion.
  ///
  /// Example: TList<TStr> names{"red", "blue"}; names.at(1) is "blue", names.count() is 2.
  TList(std::initializer_list<T> values) : TList() {
    for (const T& value : values) append(value);
  }
  /// Destroys every element (for pointer lists: the pointer cells only).
  virtual ~TList() {
    SListInfo_tag* record = list_info(listHandle);
    list_uninit(listHandle);
    releaseRecord(record);
  }
  /// Replaces every element with copies of `other`'s; assigning a list to itself changes
  /// nothing.
  TList& operator=(const TList& other) {
    if (this != &other) {
      list_clear(listHandle);
      list_append(listHandle, other.listHandle);
    }
    return *this;
  }

  /// Stores a copy of `value` at the end; returns an iterator at it.
  TListIterator<T> push(const T& value) {
    void* entry = list_push(listHandle, const_cast<T*>(&value));
    return TListIterator<T>(*this, entry);
  }
  /// Stores a copy of `value` at the end, without an iterator: when it fails for want of
  /// memory, nothing was added.
  void append(const T& value) { list_push(listHandle, const_cast<T*>(&value)); }
  /// Exchanges the contents with `other`'s; allocates nothing.
  void swap(TList& other) noexcept {
    void* mine = listHandle;
    listHandle = other.listHandle;
    other.listHandle = mine;
  }
  /// The number of elements.
  int count() const { return list_count(listHandle); }
  /// count(), as standard containers name it.
  std::size_t size() const { return static_cast<std::size_t>(count()); }
  /// isEmpty(), as standard containers name it.
  bool empty() const { return count() == 0; }
  /// True when the list holds no element.
  bool isEmpty() const { return count() == 0; }
  /// Element `i`, 0 … count() − 1 (outside that range is a contract violation).
  T& at(int i) const { return *static_cast<T*>(list_item_at(listHandle, i)); }
  /// The element pushed first; the list must not be empty.
  T& first() const { return at(0); }
  /// An iterator at the first element (equal to end() for an empty list).
  TListIterator<T> begin() const { return TListIterator<T>(*this, list_head(listHandle)); }
  /// The end position, after the last element.
  TListIterator<T> end() const { return TListIterator<T>(*this, nullptr); }
  /// The service handle; ownership stays with the list.
  void* handle() const { return listHandle; }

  /// Removes the element at `it`; returns an iterator at the element that followed it (or the
  /// end). `it` stays at the removed place and may then only be destroyed.
  TListIterator<T> erase(const TListIterator<T>& it) {
    TListIterator<T> next(it);
    ++next;
    if (list_remove_entry(listHandle, it.entry()) != 0) return next;
    return end();
  }
  /// Removes the first element; the list must not be empty.
  void removeFirst() { erase(begin()); }

 private:
  static int equalItem(void* a, void* b) {
    return *static_cast<T*>(a) == *static_cast<T*>(b) ? 1 : 0;
  }
  static void* newItem(void*, void* src) {
    return src != nullptr ? new T(*static_cast<T*>(src)) : new T();
  }
  static void copyItem(void*, void* dst, void* src) {
    *static_cast<T*>(dst) = *static_cast<T*>(src);
  }
  static std::int32_t deleteItem(void*, void* p) {
    delete static_cast<T*>(p);
    return 0;
  }

  static SListInfo_tag* acquireRecord() {
    return life.acquire(sinfo, sizeof(SListInfo_tag), fillRecord, releaseOwnRecord);
  }
  static void fillRecord(SListInfo_tag& r) {
    r.recordSize = sizeof(SListInfo_tag);
    r.itemSize = sizeof(T);
    r.useCount = 0;
    r.equalItem = equalItem;
    r.newItem = newItem;
    r.deleteItem = deleteItem;
    r.copyItem = copyItem;
  }
  static void releaseOwnRecord(void* record) {
    life.release(sinfo, static_cast<SListInfo_tag*>(record));
  }
  // A record built by this module carries this module's hooks.
  static void releaseRecord(SListInfo_tag* record) {
    life.giveBack(sinfo, record, record->newItem == &TList::newItem);
  }

  void* listHandle;  ///< the service's list, owned; never null

  static SListInfo_tag* sinfo;  ///< this instantiation's record; null while no list lives
  static kesbase_detail::RecordLife<SListInfo_tag> life;
};

template <class T>
SListInfo_tag* TList<T>::sinfo = nullptr;
template <class T>
kesbase_detail::RecordLife<SListInfo_tag> TList<T>::life;

#endif  // KESBASE_STD_CONTAINERS_TLIST_H

// SPDX-License-Identifier: MIT
// KESRef: an intrusive reference to a KESBase-derived object, which holds one count of the
// object and gives it back on every path out of a scope, exceptions included. Header-only: a
// typed shell over retain() and release(), nothing of it crosses the library's boundary.
//
// Where its count comes from is always spelled out, since a library object starts with a count
// of one that belongs to whoever made it:
// - adoptRef(p) / KESRef<T>::adopt(p) takes over a count the caller owns: new, unmarshal(),
//   getDictionary();
// - retainRef(p) / KESRef<T>::retain(p) takes a count of its own on an object the caller only
//   borrows (KESValue::asDictionary(), a parameter).
// There is no constructor from a raw pointer, so neither can happen by accident.
//
//   auto d = adoptRef(new KESDictionary);        // count 1, owned by d
//   auto back = adoptRef(KESDictionary::unmarshal(line));
//   d->set("child", back.get());                 // the entry retains: count 2
//   // both released when d and back go out of scope, also when something throws
//
// Thread-safety: a KESRef is as safe as the count it changes, which is plain (see KESBase): one
// object is retained and released by one thread at a time.
#ifndef KESBASE_STD_BASE_KESREF_H
#define KESBASE_STD_BASE_KESREF_H

#include <cstddef>
// std::hash and its specializations for pointers, which every header that declares the template
// provides, <string_view> among them: <functional> would bring some 20,000 lines for nothing else.
#include <string_view>
#include <type_traits>
#include <utility>

#include "kesbase_std/base/KESBase.h"

/// Holds one count of a KESBase-derived object, or nothing. Copying retains, destruction and
/// reset() release, moving hands the count over without touching it. T is not const-qualified:
/// retain() and release() change the object.
template <class T>
class KESRef {
 public:
  /// Nothing held.
  KESRef() noexcept = default;
  /// Nothing held.
  KESRef(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)

  /// Takes over a count the caller owns (the result of new, unmarshal(), getDictionary()); the
  /// count is unchanged. A null `object` gives an empty reference.
  [[nodiscard]] static KESRef adopt(T* object) noexcept {
    KESRef ref;
    ref.object = object;
    return ref;
  }
  /// Takes a count of its own on a borrowed object: retain(), unless `object` is null.
  [[nodiscard]] static KESRef retain(T* object) noexcept {
    KESRef ref;
    ref.object = object;
    ref.retainHeld();
    return ref;
  }

  /// The same object, one more count.
  KESRef(const KESRef& other) noexcept : object(other.object) { retainHeld(); }
  /// Takes `other`'s count; `other` becomes empty.
  KESRef(KESRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  /// From a reference to a derived class (KESRef<KESDictionary> to KESRef<KESBase>).
  template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
  KESRef(const KESRef<U>& other) noexcept  // NOLINT(google-explicit-constructor)
      : object(other.get()) {
    retainHeld();
  }
  /// From a reference to a derived class, taking its count.
  template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
  KESRef(KESRef<U>&& other) noexcept  // NOLINT(google-explicit-constructor)
      : object(other.release()) {}

  /// Gives its count back (release(), which deletes the object at zero).
  ~KESRef() {
    static_assert(std::is_base_of_v<KESBase, T>, "KESRef holds KESBase-derived objects only");
    reset();
  }

  /// Holds what `other` holds. The new count is taken before the old one is given back, so
  /// self-assignment, and assigning a reference held inside the old object, are safe.
  KESRef& operator=(const KESRef& other) noexcept {
    KESRef(other).swap(*this);
    return *this;
  }
  /// Takes `other`'s count, giving its own back; self-move keeps the object.
  KESRef& operator=(KESRef&& other) noexcept {
    KESRef(std::move(other)).swap(*this);
    return *this;
  }
  /// reset().
  KESRef& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  /// Gives the count back and holds nothing. The reference is empty before release() runs, so
  /// a destructor that reaches this reference again sees it empty.
  void reset() noexcept {
    if (T* old = std::exchange(object, nullptr)) old->release();
  }
  /// Hands the count to the caller, who now releases it; the reference becomes empty and the
  /// count is unchanged. Not KESBase::release(): that one, reached as ref->release(), gives a
  /// count back.
  [[nodiscard]] T* release() noexcept { return std::exchange(object, nullptr); }

  /// The held object, borrowed (no count taken); null when empty.
  T* get() const noexcept { return object; }
  /// The held object; the reference must not be empty.
  T& operator*() const noexcept { return *object; }
  /// The held object's members; the reference must not be empty.
  T* operator->() const noexcept { return object; }
  /// True when an object is held.
  explicit operator bool() const noexcept { return object != nullptr; }

  /// Exchanges the held objects; no count changes.
  void swap(KESRef& other) noexcept { std::swap(object, other.object); }

 private:
  void retainHeld() noexcept {
    if (object != nullptr) object->retain();
  }

  T* object = nullptr;  ///< one count held unless null
};

/// KESRef<T>::adopt(object), with T taken from the pointer.
template <class T>
[[nodiscard]] KESRef<T> adoptRef(T* object) noexcept {
  return KESRef<T>::adopt(object);
}
/// KESRef<T>::retain(object), with T taken from the pointer.
template <class T>
[[nodiscard]] KESRef<T> retainRef(T* object) noexcept {
  return KESRef<T>::retain(object);
}

/// A new T made from `args`, held: the count of one the new object starts with is the
/// reference's (adoptRef(new T(args...)), with no raw pointer in the caller's hands).
///
/// Example: auto child = makeRef<KESDictionary>(); child->set("on", true);
///          auto derived = makeRef<KESDictionary>(parent.get());  // a parent, retained by it
template <class T, class... Args>
[[nodiscard]] KESRef<T> makeRef(Args&&... args) {
  return KESRef<T>::adopt(new T(std::forward<Args>(args)...));
}

/// Both hold the same object (or both nothing).
template <class T, class U>
bool operator==(const KESRef<T>& a, const KESRef<U>& b) noexcept {
  return a.get() == b.get();
}
/// The negation of ==.
template <class T, class U>
bool operator!=(const KESRef<T>& a, const KESRef<U>& b) noexcept {
  return a.get() != b.get();
}
/// The reference holds `b`.
template <class T>
bool operator==(const KESRef<T>& a, const T* b) noexcept {
  return a.get() == b;
}
/// The reference does not hold `b`.
template <class T>
bool operator!=(const KESRef<T>& a, const T* b) noexcept {
  return a.get() != b;
}
/// The reference is empty.
template <class T>
bool operator==(const KESRef<T>& a, std::nullptr_t) noexcept {
  return !a;
}
/// The reference holds an object.
template <class T>
bool operator!=(const KESRef<T>& a, std::nullptr_t) noexcept {
  return static_cast<bool>(a);
}

namespace std {
/// std::hash<KESRef<T>>, for std::unordered_set<KESRef<T>> and maps keyed by references: the
/// hash of the held pointer, agreeing with ==, which compares the objects held (not contents).
///
/// Example: std::unordered_set<KESRef<KESDictionary>> seen; seen.insert(ref);
template <class T>
struct hash<KESRef<T>> {
  /// The hash of get().
  size_t operator()(const KESRef<T>& ref) const noexcept { return hash<T*>()(ref.get()); }
};
}  // namespace std

#endif  // KESBASE_STD_BASE_KESREF_H

// SPDX-License-Identifier: MIT
// KESValue: the variant a dictionary keeps under each key. It holds nothing (null, or empty when
// set explicitly), or one boolean, 32-bit integer, double, untyped pointer, string, list of
// strings or dictionary, converts to each target type by fixed rules, and owns the storage its
// content needs. Every content is copied when a value is copied, except a dictionary, which is
// shared through its reference count: storing one retains it, clearing the value releases it.
//
// Conversions never fail and never log: a kind without a rule for a target gives the target's
// default (false, 0, 0.0, a null TStr, an empty list, null).
//
// Integers of every type: a value made or set from any integer type stores a number that fits
// 32 bits as the 32-bit integer, exactly as an int does. A number outside that range (a wide or
// unsigned type holding a large magnitude: 2147483648u, INT64_MAX, SIZE_MAX) is never
// truncated: it is stored as a double, exact up to 2^53 and rounded to the nearest double
// beyond, and the change of kind is reported through KESBase::logError (the debug handler sees
// it). The long conversion of such a value then follows the double rule (INT32_MIN outside 32
// bits); asDouble() gives the number. bool stays a bool value; char, signed and unsigned char,
// short and the other types that promote to int take the int32_t overload by promotion, as
// before, so 'x' is the integer 120.
//
// nullptr means the null value: KESValue(nullptr) and set(nullptr) give what KESValue() and
// clear() give, and v == nullptr is v.isNull(). A null pointer of a kind is spelled with its
// type: static_cast<void*>(nullptr) is a pointer value, static_cast<KESDictionary*>(nullptr) a
// dictionary value holding null. NULL is not nullptr: C++ defines it as an integer 0 (of type
// long with gcc and clang), so set(NULL) holds the integer 0, like set(0L).
//
// Standard strings reach the TStr constructor: KESValue v(std::string("x")) and
// d->set("k", std::string("x")) hold the string "x". Copy-initialisation, KESValue v =
// std::string("x"), would need two conversions and does not compile; a constructor of the value's
// own taking a standard string would make d->set(key, std::string) ambiguous between the TStr
// and the KESValue overloads.
//
// Pointers: a value holds a void* (kind pointer), a C string (kind string) or a KESDictionary*
// (kind dictionary). Any other pointer to a non-const object converts to void* and is a pointer
// value, as before. A pointer to const or volatile (other than const char*), a function pointer
// and a pointer to member convert only to bool, which would store "not null" as a bool: they do
// not compile, and the compiler says why (const_cast or a copy is what was meant).
//
// long double: stored as the nearest double; a number beyond the range of a double becomes
// infinity, reported through KESBase::logError.
//
// Printing: `out << value` writes the value text (marshal(): the kind letter, then the escaped
// text), so a string "5" and an integer 5 print differently ("h5", "d5"); where the standard
// library has std::format, `std::format("{}", value)` gives the same text, with the string
// format options (width, fill, alignment).
//
// Allocation failure: std::bad_alloc reaches the caller and nothing leaks. A copy, an
// assignment, set and unmarshal either complete or leave the target as it was; the conversions
// give no result and change nothing; clear() and the destructor allocate nothing.
//
// Thread-safety: a value has no lock. Distinct values may be used on different threads freely,
// except that values sharing a dictionary change its plain reference count: copying, assigning or
// clearing them on different threads at once needs the caller's serialisation.
#ifndef KESBASE_STD_DICTIONARY_KESVALUE_H
#define KESBASE_STD_DICTIONARY_KESVALUE_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#if !defined(__GNUC__)
// gcc and clang classify a long double with their builtins; <cmath> costs every includer some
// 20,000 lines.
#include <cmath>
#endif

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/base/KESRef.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/text/KESTextReport.h"
#include "wexautil/TStr.h"

class KESDictionary;

namespace kesbase_dictionary {
struct KESValueAccess;  // the library's own door to a value's payload; not installed
}  // namespace kesbase_dictionary

namespace kesbase_detail {

/// The integer types the int32_t overloads do not take exactly and that were ambiguous between
/// the bool, int32_t and double overloads: every standard integer type except bool and those
/// that promote to int (they keep reaching the int32_t overload by promotion).
template <class T, bool = std::is_integral_v<T> && !std::is_same_v<T, bool>>
struct IsWideInteger : std::false_type {};
template <class T>
struct IsWideInteger<T, true>
    : std::bool_constant<!std::is_same_v<decltype(+std::declval<T>()), int> &&
                         sizeof(T) <= sizeof(long long)> {};
template <class T>
inline constexpr bool kIsWideInteger = IsWideInteger<T>::value;

/// Enables an overload for the types of kIsWideInteger.
template <class T>
using EnableIfWideInteger = std::enable_if_t<kIsWideInteger<T>, int>;

/// True when `n` lies in INT32_MIN … INT32_MAX (T promotes to int or wider, so the compare is
/// in T or int without a sign change).
template <class T>
constexpr bool fitsInt32(T n) noexcept {
  if constexpr (std::is_signed_v<T>) {
    return n >= std::numeric_limits<std::int32_t>::min() &&
           n <= std::numeric_limits<std::int32_t>::max();
  } else {
    return n <= static_cast<T>(std::numeric_limits<std::int32_t>::max());
  }
}

/// The double stored for an integer outside 32 bits, with the report of the change of kind
/// (and of the rounding above 2^53).
template <class T>
double reportedDouble(T n) {
  const double real = static_cast<double>(n);
  // 2^digits of T, the first number past its range: half the range plus one is a power of two,
  // so both factors are exact. Below it the cast back to T is defined.
  const double pastMax = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
  const bool exact = real < pastMax && static_cast<T>(real) == n;
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  TStr message = TStr("Integer ") + TStr(digits, static_cast<std::size_t>(end - digits)) +
                 " does not fit 32 bits and is stored as a double";
  if (!exact) message += TStr(", rounded to ") + TStr::number(real, 'f', 0);
  KESBase::logError(message);
  return real;
}

/// Pointers that convert to no kind of value but bool: to const or volatile objects (but const
/// char*, a C string), functions and members. Given to a value or to set, they would store the
/// bool "not null"; the overloads they pick refuse them.
template <class P>
inline constexpr bool kIsRefusedPointer =
    (std::is_pointer_v<P> || std::is_member_pointer_v<P>)&&!std::is_convertible_v<P, void*> &&
    !std::is_convertible_v<P, const char*>;

/// Enables the refusing overload for the types of kIsRefusedPointer.
template <class P>
using EnableIfRefusedPointer = std::enable_if_t<kIsRefusedPointer<P>, int>;

/// The refusal itself, in one place (instantiated only when a refused pointer is given).
template <class P>
constexpr void refusePointer() {
  static_assert(!kIsRefusedPointer<P>,
                "a pointer to const or volatile, to a function or to a member is no kind of value "
                "(it would be stored as the bool 'not null'): pass a KESDictionary* or a void* "
                "(const_cast it if the object may change), or a copy of the object");
}

/// Enables the KESRef overloads for references to a KESDictionary (or a class derived from it).
template <class D, class Dictionary>
using EnableIfDictionaryRef = std::enable_if_t<std::is_convertible_v<D*, Dictionary*>, int>;

/// The double stored for a long double: the nearest double, or infinity of the same sign
/// beyond the range of a double, reported (a plain cast would be undefined there).
inline double longDoubleToDouble(long double number) {
  constexpr long double largest = static_cast<long double>(std::numeric_limits<double>::max());
#if defined(__GNUC__)  // gcc and clang: the classification std::isnan and std::isinf make
  const bool special = __builtin_isnan(number) || __builtin_isinf(number);
#else
  const bool special = std::isnan(number) || std::isinf(number);
#endif
  if (special || (number <= largest && number >= -largest)) {
    return static_cast<double>(number);
  }
  KESBase::logError(number > 0 ? "A long double beyond the range of a double is stored as inf"
                               : "A long double beyond the range of a double is stored as -inf");
  return number > 0 ? std::numeric_limits<double>::infinity()
                    : -std::numeric_limits<double>::infinity();
}

}  // namespace kesbase_detail

/// The kinds of a value. The numbers are fixed: the text form writes a kind as the letter 'a'
/// plus its number. 5 is assigned to no kind.
enum eValueType : std::int32_t {
  eValueNull = 0,
  eValueEmpty = 1,
  eValueBool = 2,
  eValueLong = 3,
  eValueDouble = 4,
  eValuePointer = 6,
  eValueString = 7,
  eValueDictionary = 8,
  eValueStringList = 9,
};

/// The name of a kind, the word kesdict shows: "null", "empty", "bool", "long", "double",
/// "pointer", "string", "dictionary" or "stringlist"; "unknown" for a number that names no kind
/// (5, or one outside the enumeration). Never null.
///
/// Example: valueTypeName(d->typeOf("window")) is "dictionary".
constexpr const char* valueTypeName(eValueType type) noexcept {
  switch (type) {
    case eValueNull:
      return "null";
    case eValueEmpty:
      return "empty";
    case eValueBool:
      return "bool";
    case eValueLong:
      return "long";
    case eValueDouble:
      return "double";
    case eValuePointer:
      return "pointer";
    case eValueString:
      return "string";
    case eValueDictionary:
      return "dictionary";
    case eValueStringList:
      return "stringlist";
  }
  return "unknown";
}

/// A variant value: nothing, or one boolean, 32-bit integer, double, untyped pointer, string,
/// string list or dictionary, with fixed conversions to each of them.
class KESBASE_API KESValue {
 public:
  /// A null value.
  KESValue() noexcept : kind(eValueNull) { payload.pointer = nullptr; }
  /// A bool value.
  KESValue(bool flag);  // NOLINT(google-explicit-constructor)
  /// A pointer value; the pointer is neither owned nor dereferenced.
  KESValue(void* pointer);  // NOLINT: neither owned nor dereferenced
  /// A string value holding a copy of `text`.
  KESValue(const TStr& text);  // NOLINT: a copy of the string
  /// A string value holding a copy of the UTF-8 `text`.
  KESValue(const char* text);  // NOLINT: a string value
  /// A string-list value; it keeps the list's encoded text.
  KESValue(const TList<TStr>& list);  // NOLINT: keeps the list's encoded text
  /// A 32-bit integer value.
  KESValue(std::int32_t number);  // NOLINT
  /// An integer of another type (long, unsigned, std::size_t, std::int64_t …): the 32-bit
  /// integer when it fits, otherwise a double, reported (see the file comment).
  template <class T, kesbase_detail::EnableIfWideInteger<T> = 0>
  KESValue(T number)  // NOLINT(google-explicit-constructor): as the int32_t constructor.
      : KESValue() {
    set(number);
  }
  /// A double value.
  KESValue(const double& number);  // NOLINT
  /// A double value holding the nearest double (beyond the range of a double, infinity,
  /// reported). Example: KESValue(1.5L) is the double 1.5.
  KESValue(long double number)  // NOLINT(google-explicit-constructor): as the double constructor.
      : KESValue(kesbase_detail::longDoubleToDouble(number)) {}
  /// Holds `dictionary`, retaining it unless null; the caller keeps its own reference.
  KESValue(KESDictionary* dictionary);  // NOLINT
  /// Holds a new dictionary of `entries`, made as KESDictionary::make makes one; the value
  /// holds its only reference. So nested braces nest: KESDictionary::make({{"window",
  /// {{"width", 640}}}}) holds window.width = 640, and d->set("size", {{"w", 4}, {"h", 3}})
  /// stores a dictionary. A braced pair that is no entry list, d->set("tags", {"a", 2}), does
  /// not compile.
  KESValue(std::initializer_list<std::pair<TStr, KESValue>> entries);  // NOLINT: nests braces
  /// Holds the dictionary `ref` holds (or a null dictionary), one more reference; `ref` keeps
  /// its own. Example: KESValue v = KESDictionary::make({{"a", 1}}); v.asDictionary() is it.
  template <class D, kesbase_detail::EnableIfDictionaryRef<D, KESDictionary> = 0>
  KESValue(const KESRef<D>& ref)  // NOLINT(google-explicit-constructor): as KESDictionary*.
      : KESValue(static_cast<KESDictionary*>(ref.get())) {}
  /// Refused at compile time: a pointer to const or volatile, a function pointer or a pointer
  /// to member would be stored as the bool "not null" (see the file comment).
  /// Example: KESValue(&constInt) and KESValue(L"wide") do not compile; KESValue(&mutableInt)
  /// is a pointer value.
  template <class P, kesbase_detail::EnableIfRefusedPointer<P> = 0>
  KESValue(P pointer)  // NOLINT(google-explicit-constructor): refuses, never converts.
      : KESValue() {
    kesbase_detail::refusePointer<P>();
    (void)pointer;
  }
  /// A null value, as KESValue() (nullptr names no kind).
  KESValue(std::nullptr_t) noexcept : KESValue() {}  // NOLINT(google-explicit-constructor)
  /// A copy of `other`'s content; a dictionary is shared (one more reference).
  KESValue(const KESValue& other);
  /// Takes over `other`'s content (a held dictionary keeps its count); `other` becomes null.
  KESValue(KESValue&& other) noexcept;
  /// Releases what the value owns or retains.
  virtual ~KESValue();

  /// Copies the source's content (a dictionary is shared, one more reference). The source is
  /// read before the old content is released, so self-assignment keeps the value.
  KESValue& operator=(const KESValue& other);
  /// Takes over `other`'s content after releasing its own; `other` becomes null.
  KESValue& operator=(KESValue&& other) noexcept;
  /// Same kind and equal content; dictionaries are equal only as the same object; null equals
  /// null and empty equals empty.
  bool operator==(const KESValue& other) const;
  /// The negation of operator==.
  bool operator!=(const KESValue& other) const { return !(*this == other); }
  /// isNull(): nullptr means the null value here too (a pointer value holding null is not null).
  /// A template so that only nullptr itself matches: v == 0 stays refused as ambiguous rather
  /// than reading the integer 0 as the null value.
  template <class N, std::enable_if_t<std::is_same_v<N, std::nullptr_t>, int> = 0>
  bool operator==(N) const noexcept {
    return isNull();
  }
  /// !isNull(), for nullptr only.
  template <class N, std::enable_if_t<std::is_same_v<N, std::nullptr_t>, int> = 0>
  bool operator!=(N) const noexcept {
    return !isNull();
  }
  /// nullptr == v: v.isNull(). Hidden friends, so that nothing converted to a value (a TStr)
  /// compares with nullptr through them.
  template <class N, std::enable_if_t<std::is_same_v<N, std::nullptr_t>, int> = 0>
  friend bool operator==(N, const KESValue& value) noexcept {
    return value.isNull();
  }
  /// nullptr != v: !v.isNull().
  template <class N, std::enable_if_t<std::is_same_v<N, std::nullptr_t>, int> = 0>
  friend bool operator!=(N, const KESValue& value) noexcept {
    return !value.isNull();
  }

  /// Releases the content; the value becomes null.
  void clear();
  /// The kind of the content.
  eValueType type() const { return kind; }
  /// Makes the value empty (not null).
  void set();
  /// Holds the boolean `flag`, releasing the old content (so also for the set overloads below).
  void set(bool flag);
  /// Holds `pointer`, neither owned nor dereferenced.
  void set(void* pointer);
  /// Holds a copy of `text` as a string.
  void set(const TStr& text);
  /// Holds `list` as a string list (its encoded list text).
  void set(const TList<TStr>& list);
  /// Holds the 32-bit integer `number`.
  void set(std::int32_t number);
  /// Holds an integer of another type: the 32-bit integer when it fits, otherwise a double,
  /// reported through KESBase::logError. Example: set(5L) holds the integer 5, set(1ull << 40)
  /// the double 1099511627776.
  template <class T, kesbase_detail::EnableIfWideInteger<T> = 0>
  void set(T number) {
    if (kesbase_detail::fitsInt32(number)) {
      set(static_cast<std::int32_t>(number));
    } else {
      set(kesbase_detail::reportedDouble(number));
    }
  }
  /// Holds the double `number`.
  void set(const double& number);
  /// Holds the nearest double to `number` (beyond the range of a double, infinity, reported).
  /// Example: v.set(0.25L) holds the double 0.25.
  void set(long double number) { set(kesbase_detail::longDoubleToDouble(number)); }
  /// Retains `dictionary` before the old content is released, so setting the dictionary the
  /// value already holds keeps it alive.
  void set(KESDictionary* dictionary);
  /// set(ref.get()): holds the same dictionary, one more reference; `ref` keeps its own.
  /// Example: v.set(KESDictionary::make()) holds a new dictionary whose only count is v's.
  template <class D, kesbase_detail::EnableIfDictionaryRef<D, KESDictionary> = 0>
  void set(const KESRef<D>& ref) {
    set(static_cast<KESDictionary*>(ref.get()));
  }
  /// Refused at compile time, as the constructor taking such a pointer is.
  /// Example: v.set(&aFunction) does not compile; v.set(static_cast<void*>(&x)) holds a pointer.
  template <class P, kesbase_detail::EnableIfRefusedPointer<P> = 0>
  void set(P pointer) {
    kesbase_detail::refusePointer<P>();
    (void)pointer;
  }
  /// clear(): nullptr means the null value.
  void set(std::nullptr_t) { clear(); }
  /// There is no C-string set: it would silently pick the bool overload. Use set(TStr(text)).
  void set(const char* text) = delete;

  /// True for an empty value (made with set()), which is not null.
  bool isEmpty() const { return kind == eValueEmpty; }
  /// True for a null value (the default, or after clear()).
  bool isNull() const { return kind == eValueNull; }

  /// Conversions (the named forms return exactly what the operators return).
  /// bool: the flag; a number not 0; a string or list whose text is not null; a dictionary
  /// pointer not null; false for pointers, null and empty.
  operator bool() const { return asBool(); }  // NOLINT
  /// asVoidPointer().
  operator void*() const { return asVoidPointer(); }  // NOLINT
  /// asString().
  operator TStr() const { return asString(); }  // NOLINT
  /// asStringList().
  operator TList<TStr>() const { return asStringList(); }  // NOLINT
  /// asLong().
  operator std::int32_t() const { return asLong(); }  // NOLINT
  /// asDouble().
  operator double() const { return asDouble(); }  // NOLINT
  /// asDictionary(): borrowed, no reference taken.
  operator KESDictionary*() const { return asDictionary(); }  // NOLINT

  /// The bool conversion, as operator bool() describes it.
  bool asBool() const;
  /// The pointer of a pointer value; null otherwise.
  void* asVoidPointer() const;
  /// "true"/"false"; number text (doubles with six significant digits); the string; a list's
  /// encoded text; a dictionary's marshal() line (a null dictionary gives a null TStr).
  TStr asString() const;
  /// One element holding the text of a scalar; the decoded list of a list value; the single
  /// element "Value Table" for a dictionary; empty for null, empty and pointer values.
  TList<TStr> asStringList() const;
  /// Integers; doubles truncated toward zero (NaN and values outside 32 bits give INT32_MIN);
  /// strings parsed in base 10 (0 when they do not parse); bool as 1/0; 0 otherwise.
  std::int32_t asLong() const;
  /// Doubles; integers; strings parsed (0.0 when they do not parse); bool as 1.0/0.0.
  double asDouble() const;
  /// The held dictionary, borrowed (no reference taken); null for other kinds.
  KESDictionary* asDictionary() const;

  /// The value text: the kind letter ('a' + kind) and the escaped text conversion.
  TStr marshal() const;
  /// A value read from a value text. An empty text gives a null value silently; a letter that
  /// names no readable kind ('a', 'b', 'f', 'g', any other) gives a null value reported through
  /// KESBase::logError; a dictionary nested deeper than the text form's limit of 128 levels
  /// reads as a null value, reported.
  static KESValue unmarshal(const TStr& text);
  /// marshal(), appending to `report` what will not read back as it is: a null, empty or
  /// pointer value, a double whose six significant digits give another number, a string holding
  /// a zero byte, and in a dictionary value every loss KESDictionary::marshal(report) names.
  TStr marshal(KESTextReport& report) const;
  /// unmarshal(text), the same value and the same logError reports, appending to `report` each
  /// loss (see KESDictionary::unmarshal(text, report)); entries of the value text itself have
  /// item 0 and offsets into `text`.
  static KESValue unmarshal(const TStr& text, KESTextReport& report);

  /// Writes the value text, marshal(): the kind letter, then the escaped text.
  ///
  /// Example: std::cout << KESValue(5) << ' ' << KESValue("a,b") prints "d5 ha!2cb". A hidden
  /// friend: found only for a value itself, so nothing that merely converts to a value (a TStr,
  /// a number) prints through it.
  template <class Traits>
  friend std::basic_ostream<char, Traits>& operator<<(std::basic_ostream<char, Traits>& out,
                                                      const KESValue& value) {
    return out << value.marshal();
  }

 private:
  friend struct kesbase_dictionary::KESValueAccess;
  void setDictionaryRetained(KESDictionary* dictionary) noexcept {
    kind = eValueDictionary;
    payload.dictionary = dictionary;
  }

  eValueType kind;  ///< the payload member in use follows from it
  union {
    bool flag;
    std::int32_t integer;
    double real;  ///< held in place: a double needs no allocation of its own
    void* pointer;
    TStr* text;                 ///< string and string list: owned, never shared between values
    KESDictionary* dictionary;  ///< one reference held unless null
  } payload;
};

static_assert(sizeof(KESValue) == 24, "a vtable pointer, the kind and one pointer-wide payload");

#if defined(__cpp_lib_format)
namespace std {
/// std::format("{}", value): the value text, as operator<< writes it, with the format options of
/// a string. Example: std::format("{:>4}", KESValue(5)) is "  d5".
template <>
struct formatter<KESValue, char> : formatter<string_view, char> {
  /// Formats marshal() as a string.
  template <class FormatContext>
  auto format(const KESValue& value, FormatContext& context) const {
    const TStr text = value.marshal();
    return formatter<string_view, char>::format(string_view(text), context);
  }
};
}  // namespace std
#endif

#endif  // KESBASE_STD_DICTIONARY_KESVALUE_H

// KESValue: the variant a dictionary keeps under each key. It holds nothing (null, or empty when
// set explicitly), or one boolean, 32-bit integer, double, untyped pointer, string, list of
// strings or dictionary, converts to each target type by fixed rules, and owns the storage its
// content needs. Every content is copied when a value is copied, except a dictionary, which is
// shared through its reference count: storing one retains it, clearing the value releases it.
//
// Conversions never fail and never log: a kind without a rule for a target gives the target's
// default (false, 0, 0.0, a null TStr, an empty list, null).
//
// Thread-safety: a value has no lock. Distinct values may be used on different threads freely,
// except that values sharing a dictionary change its plain reference count: copying, assigning or
// clearing them on different threads at once needs the caller's serialisation.
#ifndef KESBASE_STD_DICTIONARY_KESVALUE_H
#define KESBASE_STD_DICTIONARY_KESVALUE_H

#include <cstdint>

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/containers/TList.h"
#include "wexautil/TStr.h"

class KESDictionary;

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
  /// A double value.
  KESValue(const double& number);  // NOLINT
  /// Holds `dictionary`, retaining it unless null; the caller keeps its own reference.
  KESValue(KESDictionary* dictionary);  // NOLINT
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
  /// Holds the double `number`.
  void set(const double& number);
  /// Retains `dictionary` before the old content is released, so setting the dictionary the
  /// value already holds keeps it alive.
  void set(KESDictionary* dictionary);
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

 private:
  friend struct KESValueAccess;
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
    TStr* text;  ///< string and string list: owned, never shared between values
    KESDictionary* dictionary;  ///< one reference held unless null
  } payload;
};

static_assert(sizeof(KESValue) == 24, "a vtable pointer, the kind and one pointer-wide payload");

#endif  // KESBASE_STD_DICTIONARY_KESVALUE_H

// SPDX-License-Identifier: MIT
// KESValue: construction, assignment, equality and the conversion table. The text form of a
// value lives in KESValueText.cpp.
#include "kesbase_std/dictionary/KESValue.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/internal/DictionaryAccess.h"
#include "kesbase_std/dictionary/internal/Release.h"
#include "kesbase_std/text/StringListEncoding.h"

using kesbase_dictionary::KESValueAccess;

// Implements a tagged union in which the kind decides which payload member may be read. Strings
// and string lists both sit behind one owned text pointer, a dictionary behind a counted
// reference, and the other kinds directly in the payload. Content is replaced by securing the new
// content first, then calling clear(), then writing kind and payload together, so a failed copy or
// an argument taken from the value itself does no harm. The conversions only read, switching on
// the kind and falling back to a default where no rule applies.
KESValue::KESValue(bool flag) : kind(eValueBool) { payload.flag = flag; }

KESValue::KESValue(void* pointer) : kind(eValuePointer) { payload.pointer = pointer; }

KESValue::KESValue(const TStr& text) : kind(eValueString) {
  payload.text = KESValueAccess::makeText(text);
}

KESValue::KESValue(const char* text) : kind(eValueString) {
  // strlen must not be given null, so a null pointer goes on with length 0; the kind is still
  // string, not null.
  payload.text = KESValueAccess::makeText(text, text == nullptr ? 0 : std::strlen(text));
}

KESValue::KESValue(const TList<TStr>& list) : kind(eValueStringList) {
  // The list is flattened into one text, so copying, comparing and freeing treat it like a string,
  // and only the kind tells the two apart.
  payload.text = KESValueAccess::makeText(marshalStringList(list));
}

KESValue::KESValue(std::int32_t number) : kind(eValueLong) { payload.integer = number; }

KESValue::KESValue(const double& number) : kind(eValueDouble) { payload.real = number; }

KESValue::KESValue(KESDictionary* dictionary) : kind(eValueDictionary) {
  payload.dictionary = dictionary;
  // This reference is given back by clear(), which also runs from the destructor.
  if (dictionary != nullptr) dictionary->retain();
}

KESValue::KESValue(std::initializer_list<std::pair<TStr, KESValue>> entries)
    : KESValue(KESDictionary::make(entries)) {}

// Delegating first makes this a complete null value, so the clear() inside the assignment finds
// nothing to free.
KESValue::KESValue(const KESValue& other) : KESValue() { *this = other; }

// The payload moves bit for bit with no change of count; nulling the source keeps its destructor
// from releasing the same content.
KESValue::KESValue(KESValue&& other) noexcept : kind(other.kind), payload(other.payload) {
  other.kind = eValueNull;
  other.payload.pointer = nullptr;
}

KESValue::~KESValue() { clear(); }

KESValue& KESValue::operator=(const KESValue& other) {
  switch (other.kind) {
    case eValueEmpty:
      set();
      break;
    case eValueBool:
      set(other.payload.flag);
      break;
    case eValueLong:
      set(other.payload.integer);
      break;
    // The number goes by reference, so self-assignment relies on set() copying it before clear().
    case eValueDouble:
      set(other.payload.real);
      break;
    case eValuePointer:
      set(other.payload.pointer);
      break;
    case eValueString:
    case eValueStringList:
      // The check is needed despite the early copy: on self-assignment clear() would null the kind
      // that is read back from `other` just after, losing the new text.
      if (this != &other) {
        // The copy is made before the old content goes, so a failed allocation leaves the
        // value as it was.
        TStr* copy = KESValueAccess::makeText(*other.payload.text);
        clear();
        kind = other.kind;
        payload.text = copy;
      }
      break;
    case eValueDictionary:
      set(other.payload.dictionary);
      break;
    default:  // eValueNull, and any number that names no kind
      clear();
      break;
  }
  return *this;
}

KESValue& KESValue::operator=(KESValue&& other) noexcept {
  if (this != &other) {
    // Take the content over before the old one goes: `other` may live inside a dictionary that
    // only this value keeps alive.
    const eValueType takenKind = other.kind;
    const decltype(payload) taken = other.payload;
    // If clear() destroys the dictionary containing `other`, that destructor must find a null
    // value, or it would free the content just taken. `other` is not touched after clear().
    other.kind = eValueNull;
    other.payload.pointer = nullptr;
    clear();
    kind = takenKind;
    payload = taken;
  }
  return *this;
}

bool KESValue::operator==(const KESValue& other) const {
  // No conversion takes place, so the integer 5 and the double 5.0 are unequal.
  if (kind != other.kind) return false;
  switch (kind) {
    case eValueBool:
      return payload.flag == other.payload.flag;
    case eValueLong:
      return payload.integer == other.payload.integer;
    case eValueDouble:
      // A value holding NaN is unequal even to itself, while 0.0 equals -0.0.
      return payload.real == other.payload.real;
    case eValuePointer:
      return payload.pointer == other.payload.pointer;
    case eValueString:
    case eValueStringList:
      return *payload.text == *other.payload.text;
    case eValueDictionary:
      return payload.dictionary == other.payload.dictionary;
    default:
      return true;
  }
}

void KESValue::clear() {
  const eValueType old = kind;
  // The kind is reset before the release, so a nested clear() of this value would not release the
  // content twice. The payload is reset last because the release still reads it.
  kind = eValueNull;
  if (old == eValueString || old == eValueStringList) {
    KESValueAccess::freeText(payload.text);
  } else if (old == eValueDictionary && payload.dictionary != nullptr) {
    kesbase_dictionary::releaseIteratively(payload.dictionary);
  }
  payload.pointer = nullptr;
}

void KESValue::set() {
  clear();
  kind = eValueEmpty;
}

void KESValue::set(bool flag) {
  clear();
  kind = eValueBool;
  payload.flag = flag;
}

void KESValue::set(void* pointer) {
  clear();
  kind = eValuePointer;
  payload.pointer = pointer;
}

void KESValue::set(const TStr& text) {
  TStr* copy =
      KESValueAccess::makeText(text);  // before clear(): `text` may be this value's own string
  clear();
  kind = eValueString;
  payload.text = copy;
}

void KESValue::set(const TList<TStr>& list) {
  // Encoding and allocation come before clear(), so if either throws the old list stays.
  TStr* copy = KESValueAccess::makeText(marshalStringList(list));
  clear();
  kind = eValueStringList;
  payload.text = copy;
}

void KESValue::set(std::int32_t number) {
  clear();
  kind = eValueLong;
  payload.integer = number;
}

void KESValue::set(const double& number) {
  const double copy = number;  // `number` may refer to this value's own payload
  clear();
  kind = eValueDouble;
  payload.real = copy;
}

void KESValue::set(KESDictionary* dictionary) {
  // With the same dictionary held at count 1, the count goes to 2 here and back to 1 in clear(),
  // never reaching 0.
  if (dictionary != nullptr) dictionary->retain();
  clear();
  // Only stores the pointer; the reference was already taken above.
  setDictionaryRetained(dictionary);
}

bool KESValue::asBool() const {
  switch (kind) {
    case eValueBool:
      return payload.flag;
    case eValueLong:
      return payload.integer != 0;
    case eValueDouble:
      return payload.real != 0.0;  // -0.0 is false, NaN true
    case eValueString:
    case eValueStringList:
      // The text is not parsed, so the strings "false" and "0" both give true.
      return !payload.text->isNull();
    case eValueDictionary:
      return payload.dictionary != nullptr;
    default:
      return false;
  }
}

void* KESValue::asVoidPointer() const { return kind == eValuePointer ? payload.pointer : nullptr; }

TStr KESValue::asString() const {
  switch (kind) {
    case eValueBool:
      return payload.flag ? TStr("true") : TStr("false");
    case eValueLong:
      return TStr::number(payload.integer, 10);
    case eValueDouble:
      return TStr::number(payload.real, 'g', 6);
    case eValueString:
    case eValueStringList:
      return *payload.text;
    case eValueDictionary:
      // A dictionary value holding null has no line: a null text, written with an empty payload.
      return payload.dictionary != nullptr ? payload.dictionary->marshal() : TStr();
    default:
      return TStr();
  }
}

TList<TStr> KESValue::asStringList() const {
  switch (kind) {
    // Only this kind is decoded; a plain string that happens to contain encoded list text comes
    // back as one element.
    case eValueStringList:
      return unmarshalStringList(*payload.text);
    case eValueDictionary: {
      TList<TStr> list;
      list.push(TStr("Value Table"));
      return list;
    }
    case eValueBool:
    case eValueLong:
    case eValueDouble:
    case eValueString: {
      TList<TStr> list;
      list.push(asString());
      return list;
    }
    default:
      return TList<TStr>();
  }
}

std::int32_t KESValue::asLong() const {
  switch (kind) {
    case eValueBool:
      return payload.flag ? 1 : 0;
    case eValueLong:
      return payload.integer;
    case eValueDouble: {
      // Truncating before the range test lets 2147483647.9 pass as 2147483647, and the cast is
      // reached only with a number that fits.
      const double t = std::trunc(payload.real);
      // NaN fails both comparisons.
      if (t >= -2147483648.0 && t <= 2147483647.0) return static_cast<std::int32_t>(t);
      // The double -2147483648.0 gives this same result legitimately, so a caller cannot tell the
      // two cases apart.
      return std::numeric_limits<std::int32_t>::min();
    }
    // A string list is not parsed, even with a single numeric element; it takes the default and
    // gives 0.
    case eValueString: {
      bool ok = false;
      const std::int32_t n = payload.text->toLong(&ok, 10);
      return ok ? n : 0;
    }
    default:
      return 0;
  }
}

double KESValue::asDouble() const {
  switch (kind) {
    case eValueBool:
      return payload.flag ? 1.0 : 0.0;
    case eValueLong:
      // A double represents every 32-bit integer exactly, so nothing is lost.
      return payload.integer;
    case eValueDouble:
      return payload.real;
    case eValueString: {
      bool ok = false;
      const double d = payload.text->toDouble(&ok);
      return ok ? d : 0.0;
    }
    default:
      return 0.0;
  }
}

KESDictionary* KESValue::asDictionary() const {
  // The pointer stays valid only while some reference is held; a caller that keeps it past a
  // change to this value must retain it.
  return kind == eValueDictionary ? payload.dictionary : nullptr;
}

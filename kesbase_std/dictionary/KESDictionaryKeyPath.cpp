// SPDX-License-Identifier: MIT
// Key paths: the walk of a dotted key through nested dictionaries. The walk reads the key's
// bytes in place: a key without a dot costs one hash and one probe, and no segment is copied.
// Segments follow the list splitting of keys: an empty key has none, a dot at the very end adds
// no segment, a leading dot or two dots in a row give an empty segment.
#include "kesbase_std/dictionary/KESDictionary.h"

#include <cstring>

#include "kesbase_std/dictionary/internal/DictionaryAccess.h"
#include "kesbase_std/dictionary/internal/KeyBytes.h"

using kesbase_dictionary::KESDictionaryAccess;
using kesbase_dictionary::KESValueAccess;
using kesbase_dictionary::KeyPlace;

KESValue* KESDictionaryAccess::findInChain(const KESDictionary& d, const char* bytes,
                                           std::size_t byteCount, std::uint32_t keyHash) {
  for (const KESDictionary& current : chainFrom(d)) {
    if (KESValue* v = findOwn(current, bytes, byteCount, keyHash)) return v;
  }
  return nullptr;
}

KeyPlace KESDictionaryAccess::locate(const KESDictionary& d, const TStr& key, bool searchParents) {
  KeyPlace place;
  const char* bytes = key.toUtf8();
  std::size_t end = key.byteLength();
  if (end == 0) return place;
  if (bytes[end - 1] == kesbase_dictionary::kPathDot)
    --end;  // a dot at the very end adds no segment

  std::size_t start = 0;
  // Segments are short: a byte loop finds their end sooner than a call to memchr.
  auto segmentEnd = [&](std::size_t from) {
    while (from < end && bytes[from] != kesbase_dictionary::kPathDot) ++from;
    return from;
  };
  std::size_t stop = segmentEnd(start);
  const KESDictionary* current = &d;
  KESValue* value = findExact(*current, bytes + start, stop - start, searchParents);
  if (value == nullptr) return place;
  // Go down while the value holds a dictionary and at least two segments are left.
  while (stop < end && KESValueAccess::dictionary(*value) != nullptr) {
    current = KESValueAccess::dictionary(*value);
    start = stop + 1;
    stop = segmentEnd(start);
    value = findExact(*current, bytes + start, stop - start, true);
    if (value == nullptr) break;
  }
  if (stop < end) return place;  // the walk stopped before the last segment
  place.holder = const_cast<KESDictionary*>(current);
  place.segment = bytes + start;
  place.segmentBytes = stop - start;
  place.value = value;
  return place;
}

KESValue* KESDictionary::_internalGetValue(const TStr& key, bool searchParents) const {
  return KESDictionaryAccess::findExact(*this, key.toUtf8(), key.byteLength(), searchParents);
}

KESDictionary* KESDictionary::resolve(TStr& key, KESValue** value, bool searchParents) const {
  if (value != nullptr) *value = nullptr;
  const KeyPlace place = KESDictionaryAccess::locate(*this, key, searchParents);
  if (place.holder == nullptr) return nullptr;
  if (place.segmentBytes != key.byteLength()) key = TStr(place.segment, place.segmentBytes);
  if (value != nullptr) *value = place.value;
  return place.holder;
}

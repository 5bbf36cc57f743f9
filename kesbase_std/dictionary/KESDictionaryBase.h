// SPDX-License-Identifier: MIT
// KESDictionaryBase: the abstract interface of a string-keyed dictionary, through which other
// code reads, writes and searches a dictionary without knowing its kind. KESDictionary is the
// library's implementation; KESDictionaryList searches any of them.
#ifndef KESBASE_STD_DICTIONARY_KESDICTIONARYBASE_H
#define KESBASE_STD_DICTIONARY_KESDICTIONARYBASE_H

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "wexautil/TStr.h"

/// The abstract dictionary interface: reading, writing and searching string-keyed entries
/// without knowing the dictionary's kind. A reference-counted object like every KESBase.
class KESBASE_API KESDictionaryBase : public KESBase {
 public:
  /// A new dictionary object with a count of one, owned by its creator.
  KESDictionaryBase();
  /// A copy has its own count of one and its own lock.
  KESDictionaryBase(const KESDictionaryBase& other);
  /// Does nothing.
  KESDictionaryBase& operator=(const KESDictionaryBase& other);
  /// Nothing of its own to release.
  ~KESDictionaryBase() override;

  /// Removes every entry.
  virtual void clear() = 0;
  /// Stores a copy of the string `value` under `key`, replacing what it held.
  virtual void set(const TStr& key, const TStr& value) = 0;
  /// The text of the value under `key`; a null TStr when there is none.
  virtual TStr get(const TStr& key) const = 0;
  /// True when this dictionary answers for `key`.
  virtual bool contains(const TStr& key) const = 0;
  /// The dictionary's own keys, in its order.
  virtual TList<TStr> keys() const = 0;
  /// The text of the value of each key of keys(), in that order.
  virtual TList<TStr> values() const = 0;
  /// get(key), through its virtual slot. Read-only: the result is a copy, so
  /// (*d)["port"] = "9090" does not compile rather than change nothing; write with set().
  virtual const TStr operator[](const TStr& key) const;
  /// The value this dictionary gives for `key`.
  virtual KESValue getValue(const TStr& key) const = 0;
};

#endif  // KESBASE_STD_DICTIONARY_KESDICTIONARYBASE_H

// SPDX-License-Identifier: MIT
// KESDictionaryList: an ordered list of dictionaries, each held by a reference, searched in order
// for a key: the first dictionary that contains the key supplies its value, so earlier
// dictionaries take precedence. A dictionary may appear more than once; the list holds one
// reference per appearance.
//
// Allocation failure: std::bad_alloc reaches the caller with the list as it was (append,
// assignment) or no list (construction); references are as before; the destructor allocates
// nothing.
//
// Thread-safety: none inside; the list and its dictionaries' plain counts are used by one thread
// at a time, or under the caller's lock (lock()/unlock() of the list and the dictionaries).
#ifndef KESBASE_STD_DICTIONARY_KESDICTIONARYLIST_H
#define KESBASE_STD_DICTIONARY_KESDICTIONARYLIST_H

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/dictionary/KESDictionaryBase.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "wexautil/TStr.h"

class KESTranslator;

/// An ordered list of dictionaries searched in turn for a key; it holds one reference per
/// appearance of a dictionary.
class KESBASE_API KESDictionaryList : public KESBase {
 public:
  /// An empty list.
  KESDictionaryList();
  /// The dictionaries of `list` in order, one reference taken for each; null elements are
  /// skipped.
  KESDictionaryList(const TList<KESDictionaryBase*>& list);  // NOLINT(google-explicit-constructor)
  /// Its own count and lock, and one more reference per appearance of each dictionary.
  KESDictionaryList(const KESDictionaryList& other);
  /// Gives up every reference it holds, first to last.
  ~KESDictionaryList() override;
  /// The contents become a copy of `other`'s; references follow (new ones are taken before old
  /// ones are given up, so a dictionary in both stays alive). Self-assignment changes nothing.
  KESDictionaryList& operator=(const KESDictionaryList& other);
  /// The same from a plain list; null elements are skipped.
  KESDictionaryList& operator=(const TList<KESDictionaryBase*>& list);

  /// The value of the first dictionary, in list order, whose contains(key) is true (later ones
  /// are not asked); `*found` gets that dictionary, borrowed. No dictionary: a null value and
  /// `*found` null. `found` may be null. Nothing is retained or released.
  KESValue search(const TStr& key, KESDictionaryBase** found);
  /// Adds `dictionary` at the end and retains it; null is ignored.
  void append(KESDictionaryBase* dictionary);
  /// A copy of `text`, unchanged: neither the dictionaries nor `translator` (which may be null)
  /// are consulted.
  TStr interpolateString(const TStr& text, KESTranslator* translator) const;

 private:
  TList<KESDictionaryBase*> dictionaries;  ///< search order; every element non-null and retained
};

#endif  // KESBASE_STD_DICTIONARY_KESDICTIONARYLIST_H

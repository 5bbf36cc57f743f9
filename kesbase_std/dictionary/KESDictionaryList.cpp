// SPDX-License-Identifier: MIT
// KESDictionaryList: an ordered list of dictionaries, each retained while listed, searched in
// turn for a key. A copy or an assignment takes its new references before it gives up the old
// ones and leaves the target as it was when it fails; giving the references up allocates
// nothing, so the destructor may do it.
#include "kesbase_std/dictionary/KESDictionaryList.h"

#include "kesbase_std/dictionary/internal/Release.h"

namespace {

// Gives up the reference of every element, first to last. Allocates nothing (an index walk,
// no iterator), so destructors may call it.
void releaseAll(const TList<KESDictionaryBase*>& list) noexcept {
  const int n = list.count();
  for (int i = 0; i < n; ++i) kesbase_dictionary::releaseIteratively(list.at(i));
}

// The non-null elements of `list`, each retained once more. When a push fails for want of
// memory, the references taken so far are given up and the exception goes on.
void retainedCopy(TList<KESDictionaryBase*>& fresh, const TList<KESDictionaryBase*>& list) {
  const int n = list.count();
  for (int i = 0; i < n; ++i) {
    KESDictionaryBase* d = list.at(i);
    if (d == nullptr) continue;
    try {
      fresh.append(d);
    } catch (...) {
      releaseAll(fresh);
      throw;
    }
    d->retain();
  }
}

// Makes `target` a copy of `list` without null elements, or leaves it as it was when that
// fails. New references are taken before the old ones are given up, so a dictionary in both
// lists stays alive throughout; `list` may hold dictionaries that only `target` keeps alive.
void assign(TList<KESDictionaryBase*>& target, const TList<KESDictionaryBase*>& list) {
  TList<KESDictionaryBase*> fresh;
  retainedCopy(fresh, list);
  target.swap(fresh);
  releaseAll(fresh);
}

}  // namespace

KESDictionaryList::KESDictionaryList() = default;

KESDictionaryList::KESDictionaryList(const TList<KESDictionaryBase*>& list) {
  assign(dictionaries, list);
}

KESDictionaryList::KESDictionaryList(const KESDictionaryList& other) : KESBase(other) {
  retainedCopy(dictionaries, other.dictionaries);
}

KESDictionaryList::~KESDictionaryList() { releaseAll(dictionaries); }

KESDictionaryList& KESDictionaryList::operator=(const KESDictionaryList& other) {
  if (this != &other) assign(dictionaries, other.dictionaries);
  return *this;
}

KESDictionaryList& KESDictionaryList::operator=(const TList<KESDictionaryBase*>& list) {
  if (&list != &dictionaries) assign(dictionaries, list);
  return *this;
}

KESValue KESDictionaryList::search(const TStr& key, KESDictionaryBase** found) {
  const int n = dictionaries.count();
  for (int i = 0; i < n; ++i) {
    KESDictionaryBase* d = dictionaries.at(i);
    if (d->contains(key)) {
      if (found != nullptr) *found = d;
      return d->getValue(key);
    }
  }
  if (found != nullptr) *found = nullptr;
  return KESValue();
}

void KESDictionaryList::append(KESDictionaryBase* dictionary) {
  if (dictionary == nullptr) return;
  dictionaries.append(dictionary);  // a failed append adds nothing, so retains nothing
  dictionary->retain();
}

TStr KESDictionaryList::interpolateString(const TStr& text, KESTranslator*) const { return text; }

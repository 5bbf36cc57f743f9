#include "kesbase_std/dictionary/KESDictionaryList.h"

#include "kesbase_std/dictionary/internal/Release.h"

namespace {

// Makes `target` a copy of `list` without null elements. New references are taken before the
// old ones are given up, so a dictionary in both lists stays alive throughout; `list` may hold
// dictionaries that only `target` keeps alive.
void assign(TList<KESDictionaryBase*>& target, const TList<KESDictionaryBase*>& list) {
  TList<KESDictionaryBase*> fresh;
  for (KESDictionaryBase* d : list) {
    if (d == nullptr) continue;
    d->retain();
    fresh.push(d);
  }
  TList<KESDictionaryBase*> old(target);
  target = fresh;
  for (KESDictionaryBase* d : old) kesbase_dictionary::releaseIteratively(d);
}

}  // namespace

KESDictionaryList::KESDictionaryList() = default;

KESDictionaryList::KESDictionaryList(const TList<KESDictionaryBase*>& list) {
  assign(dictionaries, list);
}

KESDictionaryList::KESDictionaryList(const KESDictionaryList& other)
    : KESBase(other), dictionaries(other.dictionaries) {
  for (KESDictionaryBase* d : dictionaries) d->retain();
}

KESDictionaryList::~KESDictionaryList() {
  for (KESDictionaryBase* d : dictionaries) kesbase_dictionary::releaseIteratively(d);
}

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
  dictionaries.push(dictionary);
  dictionary->retain();
}

TStr KESDictionaryList::interpolateString(const TStr& text, KESTranslator*) const { return text; }

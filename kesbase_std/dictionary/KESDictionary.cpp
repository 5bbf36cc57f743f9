// SPDX-License-Identifier: MIT
// KESDictionary: construction, storing, reading, removing and merging. Key paths are in
// KESDictionaryKeyPath.cpp, the text form in KESDictionaryText.cpp.
#include "kesbase_std/dictionary/KESDictionary.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "kesbase_std/base/internal/FreshStack.h"
#include "kesbase_std/base/internal/HandlerIsolation.h"
#include "kesbase_std/dictionary/internal/DictionaryAccess.h"
#include "kesbase_std/dictionary/internal/Release.h"
#include "kesbase_std/dictionary/internal/TextState.h"
#include "wexautil/internal/Compiler.h"

using kesbase_dictionary::KESDictionaryAccess;
using kesbase_dictionary::KESValueAccess;
using kesbase_dictionary::KeyPlace;
using kesbase_dictionary::ParentChain;

namespace {

// True when `d` is exactly a KESDictionary: then its virtual operations are known and loops may
// stand in for calls through the virtual slots.
bool isPlainDictionary(const KESDictionary& d) { return typeid(d) == typeid(KESDictionary); }

// True when `candidate` is `d` or one of `d`'s descendants by parent links, i.e. when `d`
// appears on `candidate`'s parent chain.
bool chainReaches(const KESDictionary* candidate, const KESDictionary* d) {
  for (const KESDictionary& p : ParentChain(candidate)) {
    if (&p == d) return true;
  }
  return false;
}

// Holds a reference for the duration of a call, so that an argument living only inside the
// dictionary being changed survives the change.
class Hold {
 public:
  explicit Hold(KESBase* object) : held(object) {
    if (held != nullptr) held->retain();
  }
  ~Hold() {
    if (held != nullptr) kesbase_dictionary::releaseIteratively(held);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  KESBase* held;
};

// set(key, value) on `target` for each own entry of `source`, in `source`'s order. A key
// without a dot is stored in `target` itself, so `source`'s store can be walked in place. A
// dotted key may be stored through a nested dictionary, which can be `source` itself, and an
// insert moves the positions of a walk in progress (entries would be skipped): then the keys
// are listed first and each value is looked up again when its turn comes.
void setEntries(KESDictionary& target, const KESDictionary& source) {
  const TMap<TStr, KESValue>& entries = KESDictionaryAccess::store(source);
  bool dotted = false;
  kesbase_containers::forEachPair(entries, [&dotted](const TStr& k, const KESValue&) {
    dotted = dotted || kesbase_dictionary::hasDot(k.toUtf8(), k.byteLength());
  });
  if (!dotted) {
    kesbase_containers::forEachPair(
        entries, [&target](const TStr& k, const KESValue& v) { target.set(k, v); });
    return;
  }
  const TList<TStr> keys = entries.keys();
  for (const TStr& k : keys) {
    if (const KESValue* v =
            KESDictionaryAccess::findExact(source, k.toUtf8(), k.byteLength(), false)) {
      target.set(k, *v);
    }
  }
}

}  // namespace

KESDictionary::KESDictionary(KESDictionary* parentDictionary)
    : store(kesbase_detail::kMapSize), parent(parentDictionary) {
  if (parent != nullptr) parent->retain();
}

KESDictionary::KESDictionary(int entries, KESDictionary* parentDictionary)
    : store(entries), parent(parentDictionary) {
  if (parent != nullptr) parent->retain();
}

KESDictionary::KESDictionary(const KESDictionary& other)
    : KESDictionaryBase(other), store(kesbase_detail::kMapSize), parent(other.parent) {
  if (parent != nullptr) parent->retain();
  // An unfinished copy is no object and gets no destructor: the store's own destruction gives
  // up the entries copied so far, and the parent's reference is given up here.
  try {
    if (isPlainDictionary(other)) {
      setEntries(*this, other);
      return;
    }
    const TList<TStr> keys = other.keys();
    for (const TStr& key : keys) {
      if (KESValue* value = other._internalGetValue(key, true)) set(key, *value);
    }
  } catch (...) {
    if (parent != nullptr) kesbase_dictionary::releaseIteratively(parent);
    throw;
  }
}

KESDictionary::~KESDictionary() {
  clear();
  if (parent != nullptr) kesbase_dictionary::releaseIteratively(parent);
}

KESDictionary& KESDictionary::operator=(const KESDictionary& other) {
  if (this == &other) return *this;
  const Hold keepOther(const_cast<KESDictionary*>(&other));
  KESDictionary* newParent = other.parent;
  // Never become our own ancestor: such a chain would make every miss loop forever.
  if (chainReaches(newParent, this)) newParent = nullptr;
  if (newParent != nullptr) newParent->retain();
  // The entries are taken without a parent (a dotted key is stored as update stores it); the
  // new parent is put in place, and the old one given up, also when taking them fails.
  struct TakeParent {
    KESDictionary& target;
    KESDictionary* newParent;
    KESDictionary* oldParent;
    ~TakeParent() {
      target.parent = newParent;
      if (oldParent != nullptr) kesbase_dictionary::releaseIteratively(oldParent);
    }
  } const takeParent{*this, newParent, parent};
  parent = nullptr;
  clear();
  update(other);
  return *this;
}

// ---- storing -------------------------------------------------------------------------------

namespace {

// Every set overload stores by these rules: a path that resolves into another dictionary is
// handed to that dictionary's own set (`forward`, the same overload) under its last segment;
// otherwise the key (rewritten to its one segment when it resolved here) is stored here as if
// removed and stored again: it becomes the last key. The pair moves to the end in place
// (placeLast) and takes the new value, which releases the old one. The new value is made first
// (`make`), so an argument that lives in the entry being replaced is read while it still exists
// and a value that fails to be made changes nothing. A key that does not resolve (a dotted key
// whose walk stops early) is stored flat under the whole key; removing it as a path finds
// nothing, so a flat key already stored keeps its place and gets the value. The empty key is a
// path of no segment, which removal never reaches either: it too keeps its place.
//
// `make` gives a KESValue, moved into the cell, or a Plain (a flag, an integer, a double or a
// pointer), written into the cell in place: such content owns nothing, so there is no value to
// make first and no old one to destroy unless it held something.
//
// A key without a dot always lands in the own store under the whole key, whether or not the
// chain holds it, so it skips the walk: one hash and one probe instead of three. A key of 1 … 16
// bytes is read once, as the two words that give its dot test, its hash and its compare.
template <class T>
struct Plain {
  T content;
};

void putValue(KESValue& cell, KESValue&& value) noexcept { cell = std::move(value); }

template <class T>
void putValue(KESValue& cell, Plain<T> value) noexcept {
  KESValueAccess::replacePlain(cell, value.content);
}

// The value of a key without a dot in `store`, placed last (present: moved to the end; absent:
// a new entry with the key copied in), found by `keyHash` and `same`.
template <class Same>
KESValue& placeUndotted(TMap<TStr, KESValue>& store, const TStr& key, std::uint32_t keyHash,
                        Same same) {
  KESValue* cell = kesbase_containers::placeLastFound(store, keyHash, same);
  if (cell == nullptr) cell = &kesbase_containers::placeNew(store, TStr(key), keyHash);
  return *cell;
}

// storeAt for every key but the common one: empty, longer than 16 bytes, or dotted.
template <class MakeValue, class Forward>
WEXAUTIL_NOINLINE void storeAtOther(KESDictionary& d, TMap<TStr, KESValue>& store, const TStr& key,
                                    MakeValue make, Forward forward) {
  const char* bytes = key.toUtf8();
  const std::size_t n = key.byteLength();
  if (!kesbase_containers::ShortKey::covers(n) && !kesbase_dictionary::hasDot(bytes, n)) {
    // The key is hashed and probed here, once: a present key moves to the end by position (and
    // costs no call when it is the last already), an absent one is placed by its hash.
    auto value = make();
    const std::uint32_t keyHash = kesbase_containers::hashKey(bytes, n);
    const auto same = [bytes, n](const TStr& stored) {
      return kesbase_dictionary::sameKeyBytes(stored, bytes, n);
    };
    KESValue* cell = n == 0 ? kesbase_containers::findHashed(store, keyHash, same) : nullptr;
    putValue(cell != nullptr ? *cell : placeUndotted(store, key, keyHash, same), std::move(value));
    return;
  }
  const KeyPlace place = KESDictionaryAccess::locate(d, key, true);
  if (place.holder != nullptr && place.holder != &d) {
    forward(*place.holder, TStr(place.segment, place.segmentBytes));
    return;
  }
  auto value = make();
  KESValue* cell = nullptr;
  if (place.holder == nullptr) {
    cell = store.lookup(key);
    if (cell == nullptr) cell = &kesbase_containers::placeLast(store, key);
  } else {
    // Resolved here, so the key holds a dot (one at its very end, say): store its one segment;
    // an empty one (the key ".") keeps its place, as the empty key does.
    const TStr leaf(place.segment, place.segmentBytes);
    cell = leaf.isEmpty() ? store.lookup(leaf) : nullptr;
    if (cell == nullptr) cell = &kesbase_containers::placeLast(store, leaf);
  }
  putValue(*cell, std::move(value));
}

// The common key, 1 … 16 bytes without a dot, is stored inline in each set overload; every
// other key one call away.
template <class MakeValue, class Forward>
WEXAUTIL_ALWAYS_INLINE void storeAt(KESDictionary& d, TMap<TStr, KESValue>& store, const TStr& key,
                                    MakeValue make, Forward forward) {
  const std::size_t n = key.byteLength();
  if (kesbase_containers::ShortKey::covers(n)) {
    const kesbase_containers::ShortKey shortKey(key, n);
    if (!shortKey.holds(kesbase_dictionary::kPathDot)) {
      auto value = make();
      putValue(placeUndotted(store, key, shortKey.hash(),
                             [&shortKey](const TStr& stored) { return shortKey.sameAs(stored); }),
               std::move(value));
      return;
    }
  }
  storeAtOther(d, store, key, make, forward);
}

// The one body of the set overloads that store a value made from their argument: the value is
// KESValue(argument), and a path into another dictionary goes to the same overload there (for
// a TStr argument through the virtual slot, so a subclass may store strings its own way).
template <class Argument>
void storeArgument(KESDictionary& d, TMap<TStr, KESValue>& store, const TStr& key,
                   const Argument& argument) {
  constexpr bool kPlain = std::is_same_v<Argument, bool> ||
                          std::is_same_v<Argument, std::int32_t> ||
                          std::is_same_v<Argument, double> || std::is_same_v<Argument, void*>;
  storeAt(
      d, store, key,
      [&] {
        if constexpr (kPlain) {
          return Plain<Argument>{argument};
        } else {
          return KESValue(argument);
        }
      },
      [&](KESDictionary& nested, const TStr& leaf) { nested.set(leaf, argument); });
}

}  // namespace

void KESDictionary::set(const TStr& key) {
  storeAt(
      *this, store, key,
      [] {
        KESValue v;
        v.set();
        return v;
      },
      [](KESDictionary& nested, const TStr& leaf) { nested.set(leaf); });
}

void KESDictionary::set(const TStr& key, bool flag) { storeArgument(*this, store, key, flag); }

void KESDictionary::set(const TStr& key, const KESValue& value) {
  storeArgument(*this, store, key, value);
}

void KESDictionary::set(const TStr& key, void* pointer) {
  storeArgument(*this, store, key, pointer);
}

void KESDictionary::set(const TStr& key, const TStr& text) {
  storeArgument(*this, store, key, text);
}

void KESDictionary::set(const TStr& key, const TList<TStr>& list) {
  storeArgument(*this, store, key, list);
}

void KESDictionary::set(const TStr& key, const char* text) { set(key, TStr(text)); }

void KESDictionary::set(const TStr& key, std::int32_t number) {
  storeArgument(*this, store, key, number);
}

void KESDictionary::set(const TStr& key, const double& number) {
  storeArgument(*this, store, key, number);
}

void KESDictionary::set(const TStr& key, KESDictionary* dictionary) {
  storeArgument(*this, store, key, dictionary);
}

void KESDictionary::set(const TStr& key, const KESDictionary& dictionary) {
  auto* copy = new KESDictionary(dictionary);
  // The entry takes its own reference; this one is given up however set ends.
  struct GiveUp {
    KESDictionary* copy;
    ~GiveUp() { copy->release(); }
  } const giveUp{copy};
  set(key, copy);
}

// ---- reading -------------------------------------------------------------------------------

namespace {

// The value a getter finds in `d` itself: the path's last segment, first segment in the own
// store only. Null on a miss.
const KESValue* findHere(const KESDictionary& d, const TStr& key) {
  return KESDictionaryAccess::locate(d, key, false).value;
}

// The rest of findUpChain for a key without a dot: `d`'s parents, the key hashed already.
template <class Accept>
WEXAUTIL_NOINLINE const KESValue* findInParents(const KESDictionary& d, const char* bytes,
                                                std::size_t n, std::uint32_t keyHash,
                                                Accept accept) {
  for (const KESDictionary& current : KESDictionaryAccess::parentsOf(d)) {
    const KESValue* v = KESDictionaryAccess::findOwn(current, bytes, n, keyHash);
    if (v != nullptr && accept(*v)) return v;
  }
  return nullptr;
}

// findUpChain by one path walk per dictionary of the chain, from `d` or (`parentsOnly`) from
// its parent: for a key with a dot.
template <class Accept>
WEXAUTIL_NOINLINE const KESValue* findByPath(const KESDictionary& d, const TStr& key, Accept accept,
                                             bool parentsOnly) {
  const ParentChain chain =
      parentsOnly ? KESDictionaryAccess::parentsOf(d) : KESDictionaryAccess::chainFrom(d);
  for (const KESDictionary& current : chain) {
    const KESValue* v = findHere(current, key);
    if (v != nullptr && accept(*v)) return v;
  }
  return nullptr;
}

// findUpChain for the keys its first step leaves: empty, longer than 16 bytes, or read before
// the hash seeds are loaded. A key without a dot is one segment: it is hashed once for the
// whole chain and looked up in each store directly, which is what the path walk would do.
template <class Accept>
WEXAUTIL_NOINLINE const KESValue* findUpChainOther(const KESDictionary& d, const TStr& key,
                                                   Accept accept) {
  const char* bytes = key.toUtf8();
  const std::size_t n = key.byteLength();
  if (n != 0 && !kesbase_dictionary::hasDot(bytes, n)) {
    const std::uint32_t keyHash = kesbase_containers::hashKey(bytes, n);
    const KESValue* v = KESDictionaryAccess::findOwn(d, bytes, n, keyHash);
    if (v != nullptr && accept(*v)) return v;
    return findInParents(d, bytes, n, keyHash, accept);
  }
  return findByPath(d, key, accept, false);
}

// Walks `d` and its parents for the first dictionary where `accept` takes the value found.
// Inlined into each getter so that the common read, a short key without a dot found in `d`'s
// own store, runs without a call (hash, probe and key compare inline, no frame of its own);
// the chain above `d`, paths and the rare keys are one call away.
template <class Accept>
WEXAUTIL_ALWAYS_INLINE const KESValue* findUpChain(const KESDictionary& d, const TStr& key,
                                                   Accept accept) {
  const char* bytes = key.toUtf8();
  const std::size_t n = key.byteLength();
  if (WEXAUTIL_LIKELY(kesbase_containers::ShortKey::covers(n))) {
    const kesbase_containers::ShortKey shortKey(key, n);
    if (shortKey.holds(kesbase_dictionary::kPathDot)) {
      const KESValue* v = findHere(d, key);
      if (v != nullptr && accept(*v)) return v;
      return findByPath(d, key, accept, true);
    }
    const std::uint32_t keyHash = shortKey.hash();
    const KESValue* v = KESDictionaryAccess::findOwn(d, bytes, n, keyHash);
    if (v != nullptr && accept(*v)) return v;
    return findInParents(d, bytes, n, keyHash, accept);
  }
  return findUpChainOther(d, key, accept);
}

bool anyKind(const KESValue&) { return true; }

// The path walk of the common dotted read: a key of 1 … 14 bytes with its dots at the bits of
// `dots`, each segment taken from the key's words (no byte read again), hashed from them and
// found in the own store of the dictionary the segment before holds. Null wherever the walk of
// locate could decide otherwise (an empty segment, a dot at the end, a segment the own store
// lacks, a value on the way that holds no dictionary): the getter's slow path then walks it.
// On a hit it is what locate(d, key, false) finds, since locate looks in each own store first.
WEXAUTIL_ALWAYS_INLINE const KESValue* walkShortPath(const KESDictionary& d, const TStr& key,
                                                     std::size_t n, std::uint32_t dots) {
  if ((dots & 1u) != 0 || (dots & (dots >> 1)) != 0 || (dots >> (n - 1)) != 0) return nullptr;
  const wexautil::internal::TailWords words = kesbase_containers::ShortKey(key, n).keyWords();
  const std::uint32_t ends = dots | (1u << n);
  const KESDictionary* current = &d;
  std::size_t start = 0;
  for (;;) {
    const std::size_t stop = start + wexautil::internal::lowestSlot(ends >> start);
    const kesbase_containers::ShortKey segment = kesbase_containers::ShortKey::partOf(
        wexautil::internal::wordsFrom(words, start, stop - start), stop - start);
    const std::uint32_t segmentHash = segment.hash();
    const auto same = [&segment](const TStr& stored) { return segment.sameAs(stored); };
    const KESValue* v = kesbase_containers::findHashedAtHome(KESDictionaryAccess::store(*current),
                                                             segmentHash, same);
    if (v == nullptr) {  // not at home: the whole probe
      v = kesbase_containers::findHashed(KESDictionaryAccess::store(*current), segmentHash, same);
    }
    if (v == nullptr || stop == n) return v;
    current = KESValueAccess::dictionary(*v);
    if (current == nullptr) return nullptr;
    start = stop + 1;
  }
}

// The road of a getter past its first step: `slow`, the whole read, for every key but a short
// dotted one, which walkShortPath takes first (`shape` holds its size and, from bit 8, its
// dots). Reached by a tail call from the getter with its two arguments and one word, so that
// the getter's common path keeps no frame; `accepts` and `take` say what the getter returns
// of a value found.
template <class Result, class Accepts, class Take, class Slow>
WEXAUTIL_NOINLINE Result readOnward(const KESDictionary& d, const TStr& key, std::uint32_t shape,
                                    Accepts accepts, Take take, Slow slow) {
  if (shape != 0) {
    const KESValue* v = walkShortPath(d, key, shape & 0xFFu, shape >> 8);
    if (v != nullptr && accepts(*v)) return take(*v);
  }
  return slow(d, key);
}

// The one road of every getter: a key of 1 … 14 bytes (held inline) without a dot, found in
// `d`'s own store by the probe's first step, read inline; a dotted one of that size handed on,
// with its dots, to readOnward's walk; every other read to readOnward's slow path. The dot test
// reads the words the hash reads, and is not made again.
template <class Result, class Accepts, class Take, class Slow>
WEXAUTIL_ALWAYS_INLINE Result readShort(const KESDictionary& d, const TStr& key, Accepts accepts,
                                        Take take, Slow slow) {
  if (kesbase_containers::ShortKey::heldInline(key)) {
    const std::size_t n = key.byteLength();
    if (kesbase_containers::ShortKey::covers(n)) {
      const kesbase_containers::ShortKey shortKey(key, n);
      const std::uint32_t dots = shortKey.bytesOf(kesbase_dictionary::kPathDot);
      if (dots != 0) {
        return readOnward<Result>(d, key, static_cast<std::uint32_t>(n) | (dots << 8), accepts,
                                  take, slow);
      }
      const KESValue* v = kesbase_containers::findHashedAtHome(
          KESDictionaryAccess::store(d), shortKey.hash(),
          [&shortKey](const TStr& stored) { return shortKey.sameAsInline(stored); });
      if (v != nullptr && accepts(*v)) return take(*v);
    }
  }
  return readOnward<Result>(d, key, 0, accepts, take, slow);
}

// The slow paths: the whole read, chain and paths included.
WEXAUTIL_NOINLINE bool existsSlow(const KESDictionary& d, const TStr& key) {
  return findUpChain(d, key, anyKind) != nullptr;
}

WEXAUTIL_NOINLINE bool getBoolSlow(const KESDictionary& d, const TStr& key) {
  const KESValue* v = findUpChain(d, key, anyKind);
  return v != nullptr && v->asBool();
}

WEXAUTIL_NOINLINE void* getPointerSlow(const KESDictionary& d, const TStr& key) {
  const KESValue* v =
      findUpChain(d, key, [](const KESValue& x) { return x.type() == eValuePointer; });
  return v != nullptr ? v->asVoidPointer() : nullptr;
}

WEXAUTIL_NOINLINE TStr getStringSlow(const KESDictionary& d, const TStr& key) {
  const KESValue* v = findUpChain(d, key, anyKind);
  return v != nullptr ? v->asString() : TStr();
}

WEXAUTIL_NOINLINE TList<TStr> getStringListSlow(const KESDictionary& d, const TStr& key) {
  const KESValue* v = findUpChain(d, key, anyKind);
  return v != nullptr ? v->asStringList() : TList<TStr>();
}

WEXAUTIL_NOINLINE std::int32_t getLongSlow(const KESDictionary& d, const TStr& key) {
  const KESValue* v = findUpChain(d, key, anyKind);
  if (v == nullptr) return 0;
  return v->type() == eValueLong ? KESValueAccess::integer(*v) : v->asLong();
}

WEXAUTIL_NOINLINE double getDoubleSlow(const KESDictionary& d, const TStr& key) {
  const KESValue* v = findUpChain(d, key, anyKind);
  return v != nullptr ? v->asDouble() : 0.0;
}

WEXAUTIL_NOINLINE KESDictionary* getDictionarySlow(const KESDictionary& d, const TStr& key) {
  const KESValue* v =
      findUpChain(d, key, [](const KESValue& x) { return x.type() == eValueDictionary; });
  KESDictionary* found = v != nullptr ? v->asDictionary() : nullptr;
  if (found != nullptr) found->retain();
  return found;
}

}  // namespace

bool KESDictionary::exists(const TStr& key) const {
  return readShort<bool>(
      *this, key, anyKind, [](const KESValue&) { return true; }, existsSlow);
}

bool KESDictionary::getBool(const TStr& key) const {
  return readShort<bool>(
      *this, key, [](const KESValue& v) { return v.type() == eValueBool; },
      [](const KESValue& v) { return v.asBool(); }, getBoolSlow);
}

void* KESDictionary::getPointer(const TStr& key) const {
  return readShort<void*>(
      *this, key, [](const KESValue& v) { return v.type() == eValuePointer; },
      [](const KESValue& v) { return v.asVoidPointer(); }, getPointerSlow);
}

TStr KESDictionary::getString(const TStr& key) const {
  return readShort<TStr>(
      *this, key, anyKind, [](const KESValue& v) { return v.asString(); }, getStringSlow);
}

TList<TStr> KESDictionary::getStringList(const TStr& key) const {
  return readShort<TList<TStr>>(
      *this, key, anyKind, [](const KESValue& v) { return v.asStringList(); }, getStringListSlow);
}

std::int32_t KESDictionary::getLong(const TStr& key) const {
  // The common case read in place; every other kind, and every other key, on the slow path.
  return readShort<std::int32_t>(
      *this, key, [](const KESValue& v) { return v.type() == eValueLong; },
      [](const KESValue& v) { return KESValueAccess::integer(v); }, getLongSlow);
}

double KESDictionary::getDouble(const TStr& key) const {
  return readShort<double>(
      *this, key, anyKind, [](const KESValue& v) { return v.asDouble(); }, getDoubleSlow);
}

KESDictionary* KESDictionary::getDictionary(const TStr& key) const {
  return readShort<KESDictionary*>(
      *this, key, [](const KESValue& v) { return v.type() == eValueDictionary; },
      [](const KESValue& v) {
        KESDictionary* found = v.asDictionary();
        if (found != nullptr) found->retain();
        return found;
      },
      getDictionarySlow);
}

namespace {

// A miss asks a parent of another kind through its virtual slot, once, and that call's answer
// is the answer, whatever its override makes of it; an override that ends in this getValue
// walks on up the chain from inside the call. Each such parent waits in its own frame for the
// answer above it, so a chain of them nests one frame per parent (and whatever the override's
// own frames hold): the calls take the base layer's stack budget, so chains of any length need
// no more of the caller's stack than it, and each override past it runs with at least half a
// fresh stack.
struct ParentCall {
  const KESDictionary& parent;
  const TStr& key;
  KESValue answer;
};

void callParent(void* context) {
  auto* call = static_cast<ParentCall*>(context);
  call->answer = call->parent.getValue(call->key);
}

KESValue askParent(const KESDictionary& parent, const TStr& key) {
  ParentCall call{parent, key, KESValue()};
  kesbase_base::callWithStackRoom(&callParent, &call);
  return std::move(call.answer);
}

// A debug handler's own calls start with no line under way on its thread.
void isolateHandler(kesbase_base::HandlerCall call, void* context) {
  kesbase_dictionary::withFreshTextState(call, context);
}

struct RegisterHandlerIsolation {
  RegisterHandlerIsolation() noexcept { kesbase_base::setHandlerIsolation(&isolateHandler); }
} const registerHandlerIsolation;

}  // namespace

KESValue KESDictionary::getValue(const TStr& key) const {
  if (const KESValue* v = findHere(*this, key)) return *v;
  for (const KESDictionary& p : KESDictionaryAccess::parentsOf(*this)) {
    if (!isPlainDictionary(p)) return askParent(p, key);
    if (const KESValue* v = findHere(p, key)) return *v;
  }
  return KESValue();
}

eValueType KESDictionary::typeOf(const TStr& key) const {
  const KESValue* v = findHere(*this, key);
  return v != nullptr ? v->type() : eValueEmpty;
}

TStr KESDictionary::get(const TStr& key) const { return getString(key); }

bool KESDictionary::contains(const TStr& key) const { return exists(key); }

TList<TStr> KESDictionary::keys() const { return store.keys(); }

std::int32_t KESDictionary::count() const { return store.count(); }

TList<TStr> KESDictionary::values() const {
  TList<TStr> result;
  for (const TStr& key : keys()) result.push(getString(key));
  return result;
}

// ---- changing ------------------------------------------------------------------------------

void KESDictionary::update(const KESDictionary& other) {
  if (this == &other) return;
  const Hold keepOther(const_cast<KESDictionary*>(&other));
  setEntries(*this, other);
}

void KESDictionary::clear() {
  // Values first, while the keys still stand: giving up a value may run code that reads this
  // dictionary. Then the cells go, with nothing left in them that runs code.
  kesbase_containers::forEachPair(store, [](const TStr&, KESValue& value) { value.clear(); });
  kesbase_containers::clearInPlace(store);
}

void KESDictionary::remove(const TStr& key) {
  const KeyPlace place = KESDictionaryAccess::locate(*this, key, false);
  if (place.holder == nullptr) return;
  if (place.holder != this) {
    place.holder->remove(TStr(place.segment, place.segmentBytes));
    return;
  }
  // The walk looks the last segment up with parent search on, so a path that comes back here
  // (through a dictionary that holds this one) may have found the value in a parent. Only an
  // entry of this store is removed: a parent is never changed.
  KESValue* own = KESDictionaryAccess::findExact(*this, place.segment, place.segmentBytes, false);
  if (own == nullptr) return;
  own->clear();
  store.remove(place.segmentBytes == key.byteLength() ? key
                                                      : TStr(place.segment, place.segmentBytes));
}

void KESDictionaryAccess::setValue(KESDictionary& d, const TStr& key, KESValue&& value) {
  storeAt(
      d, d.store, key, [&] { return std::move(value); },
      [&](KESDictionary& nested, const TStr& leaf) { setValue(nested, leaf, std::move(value)); });
}

// ---- finding and comparing -----------------------------------------------------------------

// find takes the getters' road: the common read inline, the rest through the chain walk.
const KESValue* KESDictionary::find(const TStr& key) const {
  return readShort<const KESValue*>(
      *this, key, anyKind, [](const KESValue& v) { return &v; },
      [](const KESDictionary& d, const TStr& k) { return findUpChain(d, k, anyKind); });
}

const KESValue* KESDictionary::find(const TStr& key, eValueType kind) const {
  const auto ofKind = [kind](const KESValue& x) { return x.type() == kind; };
  return readShort<const KESValue*>(
      *this, key, ofKind, [](const KESValue& v) { return &v; },
      [ofKind](const KESDictionary& d, const TStr& k) { return findUpChain(d, k, ofKind); });
}

// Deep equality as a walk over pairs of dictionaries still to compare, with no recursion (a
// nested chain may be as deep as memory allows). A pair already met counts as equal when it is
// met again: it is being compared, or was, so a cycle ends there, and two cycles of the same
// shape are equal while any difference anywhere is still found on the way.
bool KESDictionary::operator==(const KESDictionary& other) const {
  using Pair = std::pair<const KESDictionary*, const KESDictionary*>;
  std::vector<Pair> pending{Pair(this, &other)};
  std::set<Pair> met{Pair(this, &other)};
  while (!pending.empty()) {
    const Pair next = pending.back();
    pending.pop_back();
    if (next.first == next.second) continue;
    const TMap<TStr, KESValue>& mine = next.first->store;
    const TMap<TStr, KESValue>& theirs = next.second->store;
    if (mine.count() != theirs.count()) return false;
    bool same = true;
    // Keys are unique in a store: with equal counts, every key of one found in the other means
    // the same key set.
    kesbase_containers::forEachPair(mine, [&](const TStr& key, const KESValue& value) {
      if (!same) return;
      const KESValue* counterpart = theirs.lookup(key);
      if (counterpart == nullptr || counterpart->type() != value.type()) {
        same = false;
      } else if (value.type() != eValueDictionary) {
        same = value == *counterpart;
      } else {
        const KESDictionary* a = KESValueAccess::dictionary(value);
        const KESDictionary* b = KESValueAccess::dictionary(*counterpart);
        if (a == nullptr || b == nullptr) {
          same = a == b;
        } else if (a != b && met.insert(Pair(a, b)).second) {
          pending.push_back(Pair(a, b));
        }
      }
    });
    if (!same) return false;
  }
  return true;
}

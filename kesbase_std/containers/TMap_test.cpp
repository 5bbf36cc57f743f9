// SPDX-License-Identifier: MIT
// Tests of TMap: lookup and the accessors that add nothing or one entry, insertion order of
// keys() and values(), independent copies, self-assignment, erase while walking, the hooks as
// the hash-map service sees them in the record, the record's life, and maps of translator
// pointers that never delete a translator.
#include "kesbase_std/containers/TMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kesbase_std/containers/internal/TMapAccess.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/localization/KESTranslator.h"
#include "tests/support/Counted.h"
#include "tests/support/RecordAccess.h"
#include "tests/support/TStrPrinter.h"
#include "wexautil/TStr.h"
#include "wexautil/hashmap.h"
#include "wexautil/internal/Compiler.h"
#include "wexautil/internal/HashMapCore.h"

using kesbase_test::Counted;

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the global
// namespace beside KESValue and outside the anonymous one below. It prints the kind as a number
// next to the text, so two values with the same text but different kinds can be told apart in a
// failure.
inline void PrintTo(const KESValue& v, std::ostream* os) {
  *os << "KESValue(kind " << static_cast<int>(v.type()) << ", " << v.asString().toUtf8() << ")";
}

// Instantiations compiled into this program; the exported ones (TStr and translator values)
// have their record in the library.
using CountedMap = TMap<TStr, Counted>;
using ValueMap = TMap<TStr, KESValue>;
// The slot tags let a test read the program's own record pointer directly. It is expected to be
// null while no map of that instantiation is alive, which is something a handle cannot show, since
// holding one keeps the record in use.
KESBASE_TEST_RECORD_SLOT(CountedMapSlot, CountedMap, SHashMapInfo_tag);
KESBASE_TEST_RECORD_SLOT(ValueMapSlot, ValueMap, SHashMapInfo_tag);
using IntMap = TMap<TStr, int>;
// Read by the thread test, which expects this slot to be null both before its threads start and
// after they are joined. An IntMap with static lifetime in this program would break that.
KESBASE_TEST_RECORD_SLOT(IntMapSlot, IntMap, SHashMapInfo_tag);

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Translator pointers that are never dereferenced: the map owns only the pointer slots.
KESTranslator* fakeTranslator(int i) {
  // Static storage gives each index one fixed address, so equal numbers give equal pointers and
  // different numbers different ones, which is what the comparisons rely on. The index must stay
  // within 0 to 15. The rows are whole multiples of sizeof(KESTranslator), so aligning the array
  // aligns every row.
  alignas(KESTranslator) static unsigned char storage[16][sizeof(KESTranslator)];
  return reinterpret_cast<KESTranslator*>(storage[i]);
}

// What the typed tests need to know about a value type. The primary template is left undefined, so
// adding a type to ValueTypes without a specialization fails to compile. make must give equal
// values for equal numbers and distinct ones for distinct numbers, and none that isDefault
// accepts.
template <class V>
struct Values;

template <>
struct Values<TStr> {
  static TStr make(int i) { return TStr("value number ") + TStr::number(i, 10); }
  // The default string is the null one, so an empty but non-null result would fail the absent-key
  // checks.
  static bool isDefault(const TStr& v) { return v.isNull(); }
  // Exported: the record is the library's, seen only through a handle.
  static SHashMapInfo_tag* slot() { return nullptr; }
  // False makes the record-life test skip its slot checks and judge the record by its use count
  // alone.
  static constexpr bool kProgramRecord = false;
};

template <>
struct Values<KESTranslator*> {
  static KESTranslator* make(int i) { return fakeTranslator(i); }
  // Values are compared by address here, and null is the default, so make must not return null.
  static bool isDefault(KESTranslator* v) { return v == nullptr; }
  static SHashMapInfo_tag* slot() { return nullptr; }
  static constexpr bool kProgramRecord = false;
};

template <>
struct Values<Counted> {
  static Counted make(int i) { return Counted(i); }
  // A default Counted is recognised by -1, which is why the numbers given to make have to be
  // non-negative.
  static bool isDefault(const Counted& v) { return v.value == -1; }
  // The pointer is loaded anew on each call, so the answer shows whether the record exists at that
  // moment.
  static SHashMapInfo_tag* slot() { return *recordSlot(CountedMapSlot{}); }
  static constexpr bool kProgramRecord = true;
};

template <>
struct Values<KESValue> {
  static KESValue make(int i) { return KESValue(TStr("value ") + TStr::number(i, 10)); }
  static bool isDefault(const KESValue& v) { return v.isNull(); }
  static SHashMapInfo_tag* slot() { return *recordSlot(ValueMapSlot{}); }
  static constexpr bool kProgramRecord = true;
};

TStr keyOf(int i) { return TStr("key ") + TStr::number(i, 10); }

// Inserts in the order of the list, so the list also states the walk order a test may expect
// afterwards, provided the keys are new to the map.
template <class V>
void fill(TMap<TStr, V>& map, std::initializer_list<int> numbers) {
  for (int n : numbers) map.insert(keyOf(n), Values<V>::make(n), true);
}

// The pairs of a walk from begin() to end(), as (key, value).
template <class V>
std::vector<std::pair<TStr, V>> walk(const TMap<TStr, V>& map) {
  // Keys and values are copied out, so the result can still be compared after the map has been
  // changed or cleared.
  std::vector<std::pair<TStr, V>> pairs;
  for (auto it = map.begin(); it != map.end(); ++it) pairs.emplace_back(it.key(), *it);
  return pairs;
}

// The expected counterpart of walk for a map filled with the same numbers: pairsOf({1, 3}) equals
// the walk of a map holding keys 1 and 3, inserted in that order.
template <class V>
std::vector<std::pair<TStr, V>> pairsOf(std::initializer_list<int> numbers) {
  std::vector<std::pair<TStr, V>> pairs;
  for (int n : numbers) pairs.emplace_back(keyOf(n), Values<V>::make(n));
  return pairs;
}

// Copies the list into a vector through its iterators alone, so that the container matchers and
// vector equality can be used on it.
template <class T>
std::vector<T> listed(const TList<T>& list) {
  std::vector<T> seen;
  for (auto it = list.begin(); it != list.end(); ++it) seen.push_back(*it);
  return seen;
}

template <class V>
class TMapTyped : public ::testing::Test {};

using ValueTypes = ::testing::Types<TStr, KESTranslator*, Counted, KESValue>;
// Each TYPED_TEST below is instantiated once per listed type, so its body may use only what Values
// offers for all four.
TYPED_TEST_SUITE(TMapTyped, ValueTypes);

TYPED_TEST(TMapTyped, EmptyMap) {
  TMap<TStr, TypeParam> map;
  const TMap<TStr, TypeParam>& view = map;
  EXPECT_EQ(map.count(), 0);
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_FALSE(view.begin() != view.end());
  EXPECT_EQ(map.keys().count(), 0);
  EXPECT_EQ(map.values().count(), 0);
  EXPECT_TRUE(map.find(keyOf(1)) == map.end());
  // The null key is looked up as well, because a key without text must be handled even when there
  // is nothing to compare it with.
  EXPECT_FALSE(map.contains(TStr()));
}

TYPED_TEST(TMapTyped, LookupOfPresentAndAbsentKeys) {
  using Vs = Values<TypeParam>;
  TMap<TStr, TypeParam> map;
  fill(map, {1, 2, 3});
  const TMap<TStr, TypeParam>& view = map;
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(map.contains(keyOf(n)));
    auto it = map.find(keyOf(n));
    // An assertion rather than an expectation: the next lines dereference the iterator, which must
    // not happen at end().
    ASSERT_TRUE(it != map.end());
    EXPECT_EQ(it.key(), keyOf(n));
    EXPECT_EQ(*it, Vs::make(n));
    auto cit = view.find(keyOf(n));
    ASSERT_TRUE(cit != view.end());
    EXPECT_EQ(*cit, Vs::make(n));
    EXPECT_EQ(map.value(keyOf(n)), Vs::make(n));
    EXPECT_EQ(view[keyOf(n)], Vs::make(n));
    // The non-const operator adds absent keys, so it is used here for present keys only. The count
    // of 3 checked in the loop below would show an entry added by mistake.
    EXPECT_EQ(map[keyOf(n)], Vs::make(n));
  }
  // Four ways to be absent: a number never inserted, a mere prefix of the stored keys, the null
  // string and the empty string. The last two guard against a lookup that takes a key without
  // bytes for a match.
  for (const TStr& absent : {keyOf(4), TStr("key"), TStr(), TStr("")}) {
    SCOPED_TRACE(absent.toUtf8());
    EXPECT_FALSE(map.contains(absent));
    EXPECT_TRUE(map.find(absent) == map.end());
    EXPECT_TRUE(view.find(absent) == view.end());
    EXPECT_TRUE(Vs::isDefault(map.value(absent)));
    EXPECT_TRUE(Vs::isDefault(view[absent]));
    EXPECT_EQ(map.count(), 3) << "value and const [] add nothing";
  }
}

TYPED_TEST(TMapTyped, NonConstIndexAddsOneDefaultEntry) {
  using Vs = Values<TypeParam>;
  TMap<TStr, TypeParam> map;
  fill(map, {1});
  // The reference is kept so that its address can be compared with that of the second lookup:
  // equal addresses prove that the same cell was found, where equal values would not.
  TypeParam& added = map[keyOf(2)];
  EXPECT_TRUE(Vs::isDefault(added));
  EXPECT_EQ(map.count(), 2);
  EXPECT_TRUE(map.contains(keyOf(2)));
  EXPECT_EQ(&map[keyOf(2)], &added) << "a second [] finds the entry";
  EXPECT_EQ(map.count(), 2);

  map[keyOf(2)] = Vs::make(7);
  map[keyOf(1)] = Vs::make(8);
  EXPECT_EQ(map.value(keyOf(2)), Vs::make(7));
  EXPECT_EQ(map.value(keyOf(1)), Vs::make(8));
  EXPECT_EQ(map.count(), 2);
  // Key 1 was assigned after key 2, yet it is still listed first: assigning to a present key does
  // not move its pair.
  EXPECT_THAT(listed(map.keys()), ElementsAre(keyOf(1), keyOf(2)));
}

TYPED_TEST(TMapTyped, InsertWithTrueOrFalseAlike) {
  using Vs = Values<TypeParam>;
  TMap<TStr, TypeParam> withTrue;
  TMap<TStr, TypeParam> withFalse;
  for (int n : {3, 1, 2}) {
    auto a = withTrue.insert(keyOf(n), Vs::make(n), true);
    auto b = withFalse.insert(keyOf(n), Vs::make(n), false);
    EXPECT_EQ(a.key(), keyOf(n));
    EXPECT_EQ(*b, Vs::make(n));
  }
  // A key already present keeps one entry and takes the new value, whatever the flag.
  withTrue.insert(keyOf(1), Vs::make(9), true);
  withFalse.insert(keyOf(1), Vs::make(9), false);
  // Comparing whole walks checks the order too: both maps must still list 3, 1, 2 after the value
  // of key 1 has been replaced.
  EXPECT_EQ(walk(withTrue), walk(withFalse));
  EXPECT_EQ(withTrue.count(), 3);
  EXPECT_EQ(withTrue.value(keyOf(1)), Vs::make(9));
}

TYPED_TEST(TMapTyped, InsertKeepsTheCallersArguments) {
  using Vs = Values<TypeParam>;
  TMap<TStr, TypeParam> map;
  TStr key = keyOf(1);
  TypeParam value = Vs::make(1);
  map.insert(key, value, true);
  // Both variables are changed after the insert. A map that had kept references to them would now
  // hold key 2 with value 2.
  key = keyOf(2);
  value = Vs::make(2);
  EXPECT_TRUE(map.contains(keyOf(1)));
  EXPECT_FALSE(map.contains(keyOf(2)));
  EXPECT_EQ(map.value(keyOf(1)), Vs::make(1));
}

TYPED_TEST(TMapTyped, KeysAndValuesListThePairsInTheSameOrder) {
  TMap<TStr, TypeParam> map;
  fill(map, {5, 3, 8, 1, 9, 2, 7});
  // Removes a pair from the middle, then appends one: 5, 3, 8, 1, 9, 2, 7 loses 8 and gains 4 at
  // the end, so seven pairs remain, and a hole left by the removal must not show in any of the
  // listings.
  map.remove(keyOf(8));
  map[keyOf(4)];
  const std::vector<TStr> keys = listed(map.keys());
  const std::vector<TypeParam> values = listed(map.values());
  // The sizes are asserted first because the loop indexes the values by a position in the keys.
  ASSERT_EQ(keys.size(), values.size());
  ASSERT_EQ(static_cast<int>(keys.size()), map.count());
  const auto pairs = walk(map);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i].toUtf8());
    EXPECT_EQ(pairs[i].first, keys[i]);
    EXPECT_EQ(pairs[i].second, values[i]);
    EXPECT_EQ(map.value(keys[i]), values[i]);
  }
  // The service keeps insertion order.
  EXPECT_THAT(keys,
              ElementsAre(keyOf(5), keyOf(3), keyOf(1), keyOf(9), keyOf(2), keyOf(7), keyOf(4)));
  EXPECT_EQ(listed(map.keys()), keys) << "an unchanged map lists the same order again";
}

TYPED_TEST(TMapTyped, CopiesAreIndependentBothWays) {
  using Vs = Values<TypeParam>;
  TMap<TStr, TypeParam> source;
  fill(source, {1, 2, 3});
  TMap<TStr, TypeParam> copied(source);
  TMap<TStr, TypeParam> assigned;
  // The target starts with entries of its own, so the assignment must also drop keys 7 and 8, not
  // just add those of the source.
  fill(assigned, {7, 8});
  assigned = source;
  EXPECT_EQ(walk(copied), pairsOf<TypeParam>({1, 2, 3}));
  EXPECT_EQ(walk(assigned), pairsOf<TypeParam>({1, 2, 3}));

  // Each copy is changed by different means (index, remove, insert, write through an iterator)
  // before the source is checked, so cells shared with the source would show whichever way they
  // were reached.
  copied[keyOf(1)] = Vs::make(9);
  copied.remove(keyOf(2));
  assigned.insert(keyOf(4), Vs::make(4), true);
  *assigned.find(keyOf(3)) = Vs::make(6);
  EXPECT_EQ(walk(source), pairsOf<TypeParam>({1, 2, 3}));

  // Now the other direction: the source is emptied and refilled, and each copy must keep its own
  // state, keys 1 and 3 in the first and keys 1 to 4 in the second.
  source.clear();
  fill(source, {5});
  EXPECT_EQ(copied.count(), 2);
  EXPECT_EQ(copied.value(keyOf(1)), Vs::make(9));
  EXPECT_EQ(copied.value(keyOf(3)), Vs::make(3));
  EXPECT_EQ(assigned.count(), 4);
  EXPECT_EQ(assigned.value(keyOf(3)), Vs::make(6));
  EXPECT_EQ(assigned.value(keyOf(4)), Vs::make(4));
}

// Regression: assignment used to end its own map and then duplicate itself, reading freed
// memory when a map was assigned to itself.
TYPED_TEST(TMapTyped, SelfAssignmentLeavesTheMapUnchanged) {
  TMap<TStr, TypeParam> map;
  fill(map, {1, 2, 3});
  // Going through a reference makes the assignment a true self-assignment without the form that
  // compilers warn about.
  const TMap<TStr, TypeParam>& same = map;
  map = same;
  EXPECT_EQ(walk(map), pairsOf<TypeParam>({1, 2, 3}));

  // Both iterator kinds are assigned to themselves too and must keep their position, which their
  // keys show.
  auto it = map.find(keyOf(2));
  const auto& sameIt = it;
  it = sameIt;
  EXPECT_EQ(it.key(), keyOf(2));
  auto cit = same.find(keyOf(3));
  const auto& sameCit = cit;
  cit = sameCit;
  EXPECT_EQ(cit.key(), keyOf(3));
}

TYPED_TEST(TMapTyped, IteratorCopiesMoveOnTheirOwn) {
  TMap<TStr, TypeParam> map;
  fill(map, {1, 2, 3});
  auto a = map.begin();
  auto b = a;
  ++b;
  EXPECT_EQ(a.key(), keyOf(1));
  EXPECT_EQ(b.key(), keyOf(2));
  EXPECT_TRUE(a != b);
  a = b;
  EXPECT_TRUE(a == b);
  ++b;
  EXPECT_EQ(a.key(), keyOf(2));
  EXPECT_EQ(b.key(), keyOf(3));
  // Both ways to reach the value must name the stored cell itself, hence the comparison of
  // addresses.
  EXPECT_EQ(&*a, a.operator->());
  ++b;
  EXPECT_TRUE(b == map.end());
}

TYPED_TEST(TMapTyped, RemoveEraseAndClear) {
  TMap<TStr, TypeParam> map;
  fill(map, {1, 2, 3, 4});
  // Removing an absent key, removing the null key and, further down, erasing end() must all do
  // nothing.
  map.remove(keyOf(9));
  map.remove(TStr());
  EXPECT_EQ(map.count(), 4);
  map.remove(keyOf(2));
  map.erase(map.find(keyOf(4)));
  map.erase(map.end());
  EXPECT_EQ(walk(map), pairsOf<TypeParam>({1, 3}));
  map.clear();
  EXPECT_EQ(map.count(), 0);
  EXPECT_TRUE(map.begin() == map.end());
  // The cleared map is filled again to show that clear leaves it usable.
  fill(map, {5});
  EXPECT_EQ(walk(map), pairsOf<TypeParam>({5}));
}

// Erasing the current pair must neither end the walk nor make it skip a neighbour. Steps 1, 3 and
// 5 erase their pair, all 6 pairs are still visited, and 2, 4 and 6 remain.
TYPED_TEST(TMapTyped, EraseWhileWalking) {
  TMap<TStr, TypeParam> map;
  fill(map, {1, 2, 3, 4, 5, 6});
  int seen = 0;
  for (auto it = map.begin(); it != map.end(); ++it) {
    ++seen;
    if (seen % 2 == 1) map.erase(it);  // erase takes a copy; `it` still steps on
  }
  EXPECT_EQ(seen, 6);
  EXPECT_EQ(walk(map), pairsOf<TypeParam>({2, 4, 6}));
  EXPECT_EQ(map.count(), 3);
}

TYPED_TEST(TMapTyped, RecordLivesFromTheFirstMapToTheLast) {
  using Vs = Values<TypeParam>;
  if (Vs::kProgramRecord) {
    // Holds only if no earlier test left a map of this type alive, since one live map is enough to
    // keep the record.
    ASSERT_EQ(Vs::slot(), nullptr);
  }
  {
    TMap<TStr, TypeParam> a;
    SHashMapInfo_tag* record = hashmap_info(a.handle());
    if (Vs::kProgramRecord) {
      EXPECT_EQ(Vs::slot(), record);
    }
    // The sizes are literals rather than sizeof, so a change in the size of the record or of TStr
    // fails here instead of passing unnoticed.
    EXPECT_EQ(record->recordSize, 136u);
    EXPECT_EQ(record->keySize, 24u);
    EXPECT_EQ(record->valueSize, sizeof(TypeParam));
    EXPECT_EQ(record->version, 3u);
    EXPECT_EQ(record->useCount, 1u);
    {
      fill(a, {1, 2});
      TMap<TStr, TypeParam> b(a);
      // Use counts follow live maps, not entries: a, b and the empty c make 3, and when b and c
      // end the count is 1 again.
      TMap<TStr, TypeParam> c(17);
      EXPECT_EQ(hashmap_info(b.handle()), record);
      EXPECT_EQ(record->useCount, 3u);
      c = a;
      a = b;
      EXPECT_EQ(record->useCount, 3u) << "assignment counts nothing";
    }
    EXPECT_EQ(record->useCount, 1u);
  }
  if (Vs::kProgramRecord) {
    EXPECT_EQ(Vs::slot(), nullptr);
  }
  // A map made after the last one has gone must start again with a use count of 1 and working
  // hooks.
  TMap<TStr, TypeParam> again;
  fill(again, {3});
  EXPECT_EQ(hashmap_info(again.handle())->useCount, 1u);
  EXPECT_EQ(again.value(keyOf(3)), Vs::make(3));
}

// The three maps are named variables because the rows keep only borrowed record pointers, which
// need a live map behind them.
TEST(TMapRecord, LayoutOfEveryInstantiation) {
  const TMap<TStr, TStr> strings;
  const TMap<TStr, KESTranslator*> translators;
  const TMap<TStr, KESValue> values;
  struct Row {
    const char* name;
    const SHashMapInfo_tag* record;
    std::uint32_t valueSize;
  };
  const Row rows[] = {{"TStr", hashmap_info(strings.handle()), 24},
                      {"KESTranslator*", hashmap_info(translators.handle()), 8},
                      {"KESValue", hashmap_info(values.handle()), 24}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const SHashMapInfo_tag& r = *row.record;
    EXPECT_EQ(r.recordSize, 136u);
    EXPECT_EQ(r.keySize, 24u);
    EXPECT_EQ(r.valueSize, row.valueSize);
    EXPECT_EQ(r.version, 3u);
    // The reserved fields must be zero or null, so an initializer that shifts a hook into one of
    // them is caught here.
    EXPECT_EQ(r.reserved2, 0u);
    for (unsigned char byte : r.reserved0) EXPECT_EQ(byte, 0);
    for (void* slot : r.reserved1) EXPECT_EQ(slot, nullptr);
    EXPECT_NE(r.equalKey, nullptr);
    EXPECT_NE(r.hash, nullptr);
    EXPECT_NE(r.copyKey, nullptr);
    EXPECT_NE(r.copyVal, nullptr);
    EXPECT_NE(r.newKey, nullptr);
    EXPECT_NE(r.newVal, nullptr);
    EXPECT_NE(r.deleteKey, nullptr);
    EXPECT_NE(r.deleteVal, nullptr);
  }
}

// The hooks as the service calls them: copyKey and copyVal take the source first (the reverse
// of the list's copyItem), newKey and newVal make null values, deletes accept null.
TEST(TMapHooks, StringHooks) {
  // The map stays empty. It is there to keep the record, and with it the hook pointers, alive
  // while the hooks are called by hand.
  const TMap<TStr, TStr> map;
  SHashMapInfo_tag* r = hashmap_info(map.handle());
  TStr src("the source, long enough for the heap");
  TStr dst("destination");
  r->copyKey(r, &src, &dst);
  EXPECT_EQ(dst, "the source, long enough for the heap");
  EXPECT_EQ(src, "the source, long enough for the heap");
  TStr other("other");
  // dst already holds a string, so this also checks that copying replaces an old value. From here
  // on dst is "other", which the comparisons below build on.
  r->copyVal(r, &other, &dst);
  EXPECT_EQ(dst, "other");
  EXPECT_EQ(other, "other");

  auto* key = static_cast<TStr*>(r->newKey(r));
  auto* value = static_cast<TStr*>(r->newVal(r));
  EXPECT_TRUE(key->isNull());
  EXPECT_TRUE(value->isNull());
  // Keys and values are both TStr in this map, so a value cell can stand in as the second key: two
  // null strings must count as equal.
  EXPECT_EQ(r->equalKey(r, key, value), 1);
  EXPECT_EQ(r->equalKey(r, &src, &dst), 0);
  EXPECT_EQ(r->equalKey(r, &other, &dst), 1);
  EXPECT_EQ(r->hash(r, &src), hash(src));
  // dst and the temporary are separate objects with the same text, so the hash must depend on the
  // content and not on the address.
  EXPECT_EQ(r->hash(r, &dst), hash(TStr("other")));
  // Cells made by newKey and newVal are given back through the matching delete hooks, which return
  // 0, for null as well.
  EXPECT_EQ(r->deleteKey(r, key), 0);
  EXPECT_EQ(r->deleteVal(r, value), 0);
  EXPECT_EQ(r->deleteKey(r, nullptr), 0);
  EXPECT_EQ(r->deleteVal(r, nullptr), 0);
}

TEST(TMapHooks, ValueHooks) {
  const TMap<TStr, KESValue> map;
  SHashMapInfo_tag* r = hashmap_info(map.handle());
  auto* value = static_cast<KESValue*>(r->newVal(r));
  EXPECT_TRUE(value->isNull());
  // The target begins as a null value, so the copy has to change its kind as well as its content.
  KESValue src(std::int32_t{640});
  r->copyVal(r, &src, value);
  EXPECT_EQ(*value, KESValue(std::int32_t{640}));
  EXPECT_EQ(src, KESValue(std::int32_t{640}));
  EXPECT_EQ(r->deleteVal(r, value), 0);
  EXPECT_EQ(r->deleteVal(r, nullptr), 0);
}

TEST(TMapHooks, TranslatorHooksTouchOnlyTheSlots) {
  const TMap<TStr, KESTranslator*> map;
  SHashMapInfo_tag* r = hashmap_info(map.handle());
  auto* translator = new KESTranslator;
  translator->insert("hello", "hallo", true);

  // The value cell holds a pointer, so the hooks deal in pointers to pointers: newVal makes a cell
  // holding null, and deleteVal frees that cell but not the translator it points to.
  auto** slot = static_cast<KESTranslator**>(r->newVal(r));
  EXPECT_EQ(*slot, nullptr);
  KESTranslator* src = translator;
  r->copyVal(r, &src, slot);  // source first
  EXPECT_EQ(*slot, translator);
  EXPECT_EQ(src, translator);
  EXPECT_EQ(r->deleteVal(r, slot), 0);
  EXPECT_EQ(r->deleteVal(r, nullptr), 0);

  EXPECT_EQ(translator->value("hello"), "hallo") << "the translator outlives its slot";
  delete translator;
}

// Maps of one instantiation made and destroyed on several threads at once: the record is built
// and freed as the live count passes through zero, never freed under a live map.
TEST(TMapRecord, MapsOnManyThreadsShareTheRecordSafely) {
  ASSERT_EQ(*recordSlot(IntMapSlot{}), nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        // Each round has a and b alive together, so the use count must be at least 2 whatever the
        // other three threads do. Between rounds it may fall to zero, which is what makes building
        // and freeing the record race.
        TMap<TStr, int> a;
        a.insert("t", t, true);
        const TMap<TStr, int> b(a);
        // The count is loaded atomically because other threads change it at the same time, and a
        // plain read would be a data race. Relaxed order is enough, as only the number itself is
        // checked.
        if (b.value("t") != t ||
            __atomic_load_n(&hashmap_info(b.handle())->useCount, __ATOMIC_RELAXED) < 2) {
          ADD_FAILURE() << "thread " << t << " round " << i;
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Read after the joins, so no thread can still hold a map.
  EXPECT_EQ(*recordSlot(IntMapSlot{}), nullptr);
  const TMap<TStr, int> after;
  EXPECT_EQ(hashmap_info(after.handle())->useCount, 1u);
}

// Counts live values relative to the start: 5 in the map, 10 with its copy, 8 after two leave the
// copy, 6 once the map takes the copy's three, 3 after the map is cleared and 0 when both have
// gone. Temporaries passed to insert are destroyed before each check.
TEST(TMapOwnership, KeysAndValuesAreCopiesDestroyedWithTheMap) {
  const int before = Counted::stats().live;
  {
    TMap<TStr, Counted> map;
    for (int i = 0; i < 5; ++i) map.insert(keyOf(i), Counted(i), true);
    EXPECT_EQ(Counted::stats().live, before + 5);
    TMap<TStr, Counted> copy(map);
    EXPECT_EQ(Counted::stats().live, before + 10);
    copy.remove(keyOf(0));
    copy.erase(copy.find(keyOf(1)));
    EXPECT_EQ(Counted::stats().live, before + 8);
    map = copy;
    EXPECT_EQ(Counted::stats().live, before + 6);
    map.clear();
    EXPECT_EQ(Counted::stats().live, before + 3);
  }
  EXPECT_EQ(Counted::stats().live, before);
}

// The live translators show in the use count of the string table's record: each is a
// TMap<TStr,TStr>.
std::uint32_t liveStringTables() {
  // The probe makes sure there is a record to read even when no other such map is alive, and the
  // subtraction takes the probe itself out of the count.
  const TMap<TStr, TStr> probe;
  return hashmap_info(probe.handle())->useCount - 1;
}

// Pointers leave the maps by remove, erase, overwriting with null, clear, assignment and
// destruction. If one of these deleted a translator, the table count would fall below tablesBefore
// + 4.
TEST(TMapOwnership, TranslatorMapsNeverDeleteTranslators) {
  const std::uint32_t tablesBefore = liveStringTables();
  std::vector<KESTranslator*> translators;
  for (int i = 0; i < 4; ++i) {
    translators.push_back(new KESTranslator);
    translators.back()->insert("n", TStr::number(i, 10), true);
  }
  {
    TMap<TStr, KESTranslator*> map;
    for (int i = 0; i < 4; ++i) map.insert(keyOf(i), translators[i], true);
    TMap<TStr, KESTranslator*> copy(map);
    EXPECT_THAT(listed(copy.values()), ElementsAreArray(translators));
    map.remove(keyOf(0));
    map.erase(map.find(keyOf(1)));
    map[keyOf(2)] = nullptr;
    map.clear();
    copy = map;
    TMap<TStr, KESTranslator*> last;
    last.insert(keyOf(3), translators[3], true);
    // The list holds copies of the pointers, so destroying the list must not touch the translators
    // either.
    const TList<KESTranslator*> values = last.values();
    EXPECT_THAT(listed(values), ElementsAre(translators[3]));
  }
  EXPECT_EQ(liveStringTables(), tablesBefore + 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(translators[i]->value("n"), TStr::number(i, 10));
    delete translators[i];
  }
  EXPECT_EQ(liveStringTables(), tablesBefore);
}

TEST(TMapStorage, AllocatedBytesGrowWithTheEntries) {
  TMap<TStr, TStr> map;
  const std::int32_t empty = map.allocatedStorageBytes();
  // The size of an empty map is left open and only the growth is tested, so the check does not
  // depend on how storage is allocated.
  EXPECT_GE(empty, 0);
  for (int i = 0; i < 100; ++i) map.insert(keyOf(i), "v", true);
  EXPECT_GT(map.allocatedStorageBytes(), empty);
  EXPECT_EQ(map.count(), 100);
}

// The internal walk, place-last and lookup agree with the public members: the walk sees keys()
// order, placeLast moves a pair to the end keeping its value cell, and the lookup by hash finds
// what find finds.
TEST(TMapInternal, WalkPlaceLastAndLookupByHashAgreeWithThePublicMembers) {
  IntMap m;
  const auto byHash = [&m](const TStr& key) {
    // findHashed trusts the caller's hash, so it must be the one the map's own hash hook gives;
    // the lambda then confirms the key on a hash match.
    return kesbase_containers::findHashed(m, hash(key),
                                          [&key](const TStr& stored) { return stored == key; });
  };
  EXPECT_EQ(byHash("a"), nullptr) << "a map without tables";
  for (const char* k : {"a", "b", "c"}) m.insert(k, static_cast<int>(k[0]));
  // Leaves a removed pair between a and c, which the walk has to pass over.
  m.remove("b");
  const auto walked = [&m] {
    std::vector<std::string> keys;
    kesbase_containers::forEachPair(m, [&keys](const TStr& k, int& v) {
      keys.push_back(k.toUtf8());
      v += 1;
    });
    return keys;
  };
  EXPECT_THAT(walked(), testing::ElementsAre("a", "c"));
  int* cellOfA = m.lookup("a");
  // Equal addresses show that only the pair's place in the order changed: pointers to the value
  // taken before the move remain good.
  EXPECT_EQ(&kesbase_containers::placeLast(m, TStr("a")), cellOfA);
  EXPECT_THAT(walked(), testing::ElementsAre("c", "a"));
  // The value began as 'a', which is 97, and two walks have each added 1, so 99 is expected.
  EXPECT_EQ(*cellOfA, 'a' + 2) << "the walk changes values in place";
  EXPECT_EQ(kesbase_containers::placeLast(m, TStr("d")), 0) << "an absent key gets a default value";
  EXPECT_EQ(m.count(), 3);
  // d was added by placeLast rather than insert, so this also shows that it can be found by both
  // kinds of lookup.
  for (const char* k : {"a", "c", "d"}) EXPECT_EQ(byHash(k), m.lookup(k)) << k;
  EXPECT_EQ(byHash("b"), nullptr);
}

// The lookup by hash past deleted marks: every probe of a churned index crosses some, and a
// lookup of hash 0 must pass them without naming an entry. A tag names a slice of the hash
// only, so the last lookup's compare checks the whole hash, as every caller's key compare does.
TEST(TMapInternal, LookupByHashPassesDeletedMarks) {
  IntMap m;
  for (int i = 0; i < 300; ++i) m.insert(keyOf(i), i);
  for (int i = 0; i < 300; i += 2) m.remove(keyOf(i));
  const IntMap& cm = m;
  int* hashZero = nullptr;
  for (int i = 0; i < 300; ++i) {
    const TStr key = keyOf(i);
    int* found = kesbase_containers::findHashed(
        cm, hash(key), [&key](const TStr& stored) { return stored == key; });
    EXPECT_EQ(found, m.lookup(key)) << i;
    EXPECT_EQ(found == nullptr, i % 2 == 0) << i;
    if (found != nullptr && hash(key) == 0) hashZero = found;
  }
  EXPECT_EQ(
      kesbase_containers::findHashed(cm, 0, [](const TStr& stored) { return hash(stored) == 0; }),
      hashZero);
}

// placeNew takes the inline road while the map has room as it stands and the core's step when
// the arrays, the index or the pool must grow first: keys placed new through every one of them
// (a small map, its first index, the index's growth, lines given back and taken again, slots
// with deleted marks) are found, with their values, in the order they came, as inserts are.
TEST(TMapInternal, PlaceNewAgreesWithInsertThroughGrowthAndChurn) {
  IntMap placed;
  IntMap inserted;
  for (int i = 0; i < 3000; ++i) {
    const TStr key = keyOf(i);
    kesbase_containers::placeNew(placed, TStr(key), hash(key)) = i;
    inserted.insert(key, i);
    if (i % 3 == 1) {  // lines and slots come free between the new entries
      placed.remove(keyOf(i - 1));
      inserted.remove(keyOf(i - 1));
    }
  }
  ASSERT_EQ(placed.count(), inserted.count());
  const auto order = [](const IntMap& m) {
    std::vector<std::string> keys;
    kesbase_containers::forEachPair(m,
                                    [&keys](const TStr& k, int&) { keys.push_back(k.toUtf8()); });
    return keys;
  };
  EXPECT_EQ(order(placed), order(inserted));
  for (int i = 0; i < 3000; ++i) {
    const int* value = placed.lookup(keyOf(i));
    ASSERT_EQ(value == nullptr, i % 3 == 0) << i;
    if (value != nullptr) {
      EXPECT_EQ(*value, i) << i;
    }
  }
}

TEST(TMapInternalDeathTest, AWexautilOfAnotherLayoutStopsTheLibrary) {
  constexpr std::uint32_t kReads = wexautil::internal::kHashMapLayoutVersion;
  EXPECT_EQ(hashmap_layout_version(), kReads) << "the loaded wexautil is this build's";
  EXPECT_EQ(wexautil::internal::mapCore().version, kReads);
  EXPECT_EQ(wexautil_map_core(kReads + 1), nullptr) << "no steps for another layout";
  EXPECT_DEATH(wexautil::internal::layoutMismatch(kReads + 1, kReads), "different builds");
}

#if WEXAUTIL_CHECKS
// The core trusts its callers with a few promises; the debug and sanitizer builds check them.
TEST(TMapInternalDeathTest, ABrokenPromiseToTheCoreStopsWithItsReason) {
  IntMap m;
  m.insert("here", 1);
  EXPECT_DEATH(kesbase_containers::placeNew(m, TStr("here"), hash(TStr("here"))),
               "the key placed new is absent");
  EXPECT_DEATH(kesbase_containers::placeNew(m, TStr("other"), hash(TStr("here"))),
               "the key is placed under its own hash");
}
#endif

#if WEXAUTIL_ASAN
// Cells are carved from the map's blocks; a freed one is poisoned, so a value used after its
// entry went is reported as a use of a freed heap block would be.
TEST(TMapCellsDeathTest, AValueUsedAfterItsEntryWentIsReported) {
  EXPECT_DEATH(
      {
        IntMap m;
        m.insert("a", 1);
        m.insert("b", 2);
        const int* stale = m.lookup("a");
        m.remove("a");
        std::printf("%d\n", *static_cast<const volatile int*>(stale));
      },
      "use-after-poison");
}
#endif

// Cells keep their addresses while the map grows and other entries come and go, and a map's
// cells go back to the heap with the map (the leak checkers of the sanitizer and valgrind legs
// see any that would not).
TEST(TMapCells, AddressesHoldWhileTheMapGrowsAndOthersComeAndGo) {
  IntMap m;
  m.insert("kept", 7);
  const int* kept = m.lookup("kept");
  // Each round adds 2000 entries and removes them again, so the map both grows and reuses room
  // while "kept" stays in it.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2000; ++i) m.insert(TStr::number(i, 10), i);
    for (int i = 0; i < 2000; ++i) m.remove(TStr::number(i, 10));
  }
  EXPECT_EQ(m.lookup("kept"), kept);
  // Read before the clear, because clearing ends the entry and the pointer with it.
  EXPECT_EQ(*kept, 7);
  m.clear();
  m.insert("again", 1);
  EXPECT_EQ(m.value("again"), 1);
}

// Over-aligned keys and values: keys derive from TStr, so the library's hash and compare serve
// them; each value's bytes tell its entry, so a cell written over shows.
template <std::size_t Align>
struct alignas(Align) AlignedKey : TStr {
  AlignedKey() = default;
  explicit AlignedKey(const TStr& text) : TStr(text) {}
};
struct alignas(16) Pair16 {
  double x = 0;
  double y = 0;
};
struct alignas(32) Quad32 {
  double v[4] = {};
};

template <class T>
struct Aligned;
template <>
struct Aligned<long double> {
  static long double make(int i) { return static_cast<long double>(i) / 3; }
  static bool same(long double a, long double b) { return a == b; }
};
template <>
struct Aligned<Pair16> {
  static Pair16 make(int i) { return Pair16{i * 1.0, i * -2.0}; }
  static bool same(const Pair16& a, const Pair16& b) { return a.x == b.x && a.y == b.y; }
};
template <>
struct Aligned<Quad32> {
  static Quad32 make(int i) { return Quad32{{i * 1.0, i * 2.0, i * 3.0, i * 4.0}}; }
  static bool same(const Quad32& a, const Quad32& b) {
    return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3];
  }
};
template <>
struct Aligned<int> {
  static int make(int i) { return i; }
  static bool same(int a, int b) { return a == b; }
};

template <class T>
bool alignedFor(const void* cell) {
  return reinterpret_cast<std::uintptr_t>(cell) % alignof(T) == 0;
}

// Every key and value cell aligned to its type, however the entry came in (insert, operator[],
// the copy of a map, a reused cell after removals): on a misaligned cell UBSan reports the
// constructor call, and a Release build's aligned vector moves fault.
template <class K, class V>
void expectAlignedCells() {
  constexpr int kEntries = 1500;  // past the pool's largest, cache-line-aligned blocks
  TMap<K, V> m;
  for (int i = 0; i < kEntries; ++i) {
    if (i % 2 == 0) {
      m.insert(K(keyOf(i)), Aligned<V>::make(i));
    } else {
      m[K(keyOf(i))] = Aligned<V>::make(i);
    }
  }
  for (int i = 0; i < kEntries; i += 3) m.remove(K(keyOf(i)));
  for (int i = 0; i < kEntries; i += 3) m.insert(K(keyOf(i)), Aligned<V>::make(i));
  const TMap<K, V> copy(m);
  const TMap<K, V>& original = m;
  for (const TMap<K, V>* map : {&original, &copy}) {
    int seen = 0;
    int misaligned = 0;
    int wrong = 0;
    for (const auto& [key, value] : map->items()) {
      if (!alignedFor<K>(&key) || !alignedFor<V>(&value)) ++misaligned;
      const int number = static_cast<int>(TStr(key).mid(4, -1).toLong(nullptr, 10));
      if (!Aligned<V>::same(value, Aligned<V>::make(number))) ++wrong;
      ++seen;
    }
    EXPECT_EQ(seen, kEntries);
    EXPECT_EQ(misaligned, 0) << "alignof(K) " << alignof(K) << ", alignof(V) " << alignof(V);
    EXPECT_EQ(wrong, 0);
  }
  m.clear();
  m.insert(K(keyOf(1)), Aligned<V>::make(1));
  EXPECT_TRUE(alignedFor<V>(m.lookup(K(keyOf(1)))));
}

TEST(TMapCells, OverAlignedValuesSitInCellsAlignedToTheirType) {
  expectAlignedCells<TStr, long double>();
  expectAlignedCells<TStr, Pair16>();
  expectAlignedCells<TStr, Quad32>();
}

TEST(TMapCells, OverAlignedKeysSitInCellsAlignedToTheirType) {
  expectAlignedCells<AlignedKey<16>, int>();
  expectAlignedCells<AlignedKey<32>, Quad32>();
  expectAlignedCells<AlignedKey<16>, long double>();
}

}  // namespace

// SPDX-License-Identifier: MIT
// The C++ a user of the standard containers writes first, against the installed headers: walking
// entries with structured bindings, getters with a fallback, find, initializer lists, standard
// hashing, printing, the standard algorithms and ranges over lists and maps, references given
// to set, deep equality, long double, and nothing of it changing what a call meant before.
// Built as C++17 and C++20 by the project's compiler and by clang, with -Wconversion; the ranges
// and std::format rows need C++20 (std::format also a library that has it). The pointers that
// must not compile are in refused.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#if __has_include(<version>)
#include <version>
#endif
#if defined(__cpp_lib_ranges)
#include <ranges>
#endif
#if defined(__cpp_lib_format)
#include <format>
#endif

#include "kesbase_std/kesbase_std.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/TStrPrinter.h"

namespace {

using kesbase_test::DebugCapture;

// The count, read without changing it.
std::int32_t countOf(KESBase* object) {
  // Retaining first keeps the release from reaching zero: an object held once goes 1, 2, 1 and the
  // answer is 1. The object must not be null and must already be held by someone. The answer
  // counts the caller's own references, which is why the expectations below name a handle as well
  // as a stored cell.
  object->retain();
  return object->release();
}

// Copies the list into std::string, so that expectations compare with std::string's equality and
// not with the TStr equality that other tests here check. Order and duplicates are kept.
std::vector<std::string> strings(const TList<TStr>& list) {
  std::vector<std::string> out;
  for (const TStr& s : list) out.emplace_back(s);
  return out;
}

// Goes through whatever operator<< overload resolution picks for T, on a fresh stream with default
// formatting, so one helper serves library types and plain pointers alike.
template <class T>
std::string printed(const T& x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

// ---- the traits the standard library reads ------------------------------------------------

template <class It, class Value, class Reference>
constexpr bool kIsForwardIterator =
    std::is_same_v<typename std::iterator_traits<It>::iterator_category,
                   std::forward_iterator_tag>&&
        std::is_same_v<typename std::iterator_traits<It>::value_type, Value>&&
            std::is_same_v<typename std::iterator_traits<It>::reference, Reference>&&
                std::is_same_v<typename std::iterator_traits<It>::difference_type, std::ptrdiff_t>&&
                    std::is_default_constructible_v<It>&& std::is_copy_assignable_v<It>;

// The reference must be a real TStr& and not a proxy: algorithms such as std::fill write through
// it, and a forward iterator's category promises it.
static_assert(kIsForwardIterator<TListIterator<TStr>, TStr, TStr&>);
static_assert(kIsForwardIterator<TMapIterator<TStr, TStr>, TStr, TStr&>);
// Const shows in the reference alone; the value type stays plain KESValue, so that code declaring
// a variable of the iterator's value_type gets one it can assign to.
static_assert(kIsForwardIterator<TMapConstIterator<TStr, KESValue>, KESValue, const KESValue&>);
// Walking items yields a reference to an entry object, not an entry by value. The category
// promised here would not allow a by-value reference type.
static_assert(kIsForwardIterator<TMapItemIterator<TStr, KESValue>, TMapEntry<TStr, KESValue>,
                                 TMapEntry<TStr, KESValue>&>);
#if defined(__cpp_lib_ranges)
// The C++20 concepts ask for more than the five typedefs above: equality, default construction and
// both forms of ++ with the right return types must compile as well.
static_assert(std::forward_iterator<TListIterator<TStr>>);
static_assert(std::forward_iterator<TMapIterator<TStr, TStr>>);
static_assert(std::forward_iterator<TMapConstIterator<TStr, TStr>>);
static_assert(std::forward_iterator<TMapItemIterator<TStr, const KESValue>>);
static_assert(std::ranges::forward_range<TList<TStr>>);
// The const containers are separate cases, since a range over a const object needs begin and end
// that can be called on it.
static_assert(std::ranges::forward_range<const TList<KESDictionaryBase*>>);
static_assert(std::ranges::forward_range<TMap<TStr, TStr>>);
static_assert(std::ranges::forward_range<const TMap<TStr, KESValue>>);
static_assert(std::ranges::forward_range<TMapItems<TStr, TStr>>);
static_assert(std::ranges::forward_range<const KESDictionary>);
#endif

// Entries bind as pairs: the key read-only, the value as the map gives it.
static_assert(std::tuple_size_v<TMapEntry<TStr, TStr>> == 2);
// The key is const even for a map that is itself writable: changing a key in place would bypass
// the map's own lookup and order.
static_assert(std::is_same_v<std::tuple_element_t<0, TMapEntry<TStr, TStr>>, const TStr>);
static_assert(std::is_same_v<std::tuple_element_t<1, TMapEntry<TStr, TStr>>, TStr>);
static_assert(
    std::is_same_v<std::tuple_element_t<1, TMapEntry<TStr, const KESValue>>, const KESValue>);

// The refused pointers are refused by the overloads, not by a missing one; the kinds stay.
static_assert(kesbase_detail::kIsRefusedPointer<const KESDictionary*>);
// What these refused kinds share is the language's conversions: pointers to const or volatile
// objects, to functions and to members do not convert to void*, yet they do convert to bool.
// Without a refusal, a call could settle on a bool overload and store true.
static_assert(kesbase_detail::kIsRefusedPointer<const int*>);
static_assert(kesbase_detail::kIsRefusedPointer<volatile int*>);
static_assert(kesbase_detail::kIsRefusedPointer<const wchar_t*>);
static_assert(kesbase_detail::kIsRefusedPointer<void (*)()>);
static_assert(kesbase_detail::kIsRefusedPointer<int KESValue::*>);
// From here on come the kinds that stay accepted: text, writable object pointers, void*,
// dictionaries and nullptr. A trait grown too wide fails here rather than in a caller's code.
static_assert(!kesbase_detail::kIsRefusedPointer<const char*>);
static_assert(!kesbase_detail::kIsRefusedPointer<char*>);
static_assert(!kesbase_detail::kIsRefusedPointer<int*>);
static_assert(!kesbase_detail::kIsRefusedPointer<void*>);
static_assert(!kesbase_detail::kIsRefusedPointer<KESDictionary*>);
static_assert(!kesbase_detail::kIsRefusedPointer<std::nullptr_t>);

// ---- the standard names: size(), empty(), c_str(), a kind's name ------------------------------

// The words kesdict shows, usable at compile time.
static_assert(std::string_view(valueTypeName(eValueStringList)) == "stringlist");
static_assert(std::string_view(valueTypeName(static_cast<eValueType>(5))) == "unknown");

TEST(StandardIdioms, SizeEmptyCStrAndKindNamesAsStandardCodeCallsThem) {
  auto d = KESDictionary::make({{"a", 1}, {"b", "x"}});
  auto child = adoptRef(new KESDictionary(d.get()));  // a parent's entries are not its own
  EXPECT_EQ(std::size(*d), 2u);
  EXPECT_FALSE(std::empty(*d));
  EXPECT_EQ(child->size(), 0u);
  EXPECT_TRUE(child->empty());

  TMap<TStr, int> map;
  EXPECT_TRUE(std::empty(map));
  map.insert("k", 1);
  EXPECT_EQ(std::size(map), 1u);
  EXPECT_FALSE(map.empty());
  TList<TStr> list{"x", "y", "z"};
  EXPECT_EQ(std::size(list), 3u);
  EXPECT_FALSE(std::empty(list));
  EXPECT_TRUE(TList<int>().empty());

  // c_str(): never null, so a null string passes to a C function as "".
  EXPECT_STREQ(TStr("two words").c_str(), "two words");
  EXPECT_STREQ(TStr().c_str(), "");

  const std::pair<eValueType, const char*> names[] = {
      {eValueNull, "null"},     {eValueEmpty, "empty"},           {eValueBool, "bool"},
      {eValueLong, "long"},     {eValueDouble, "double"},         {eValuePointer, "pointer"},
      {eValueString, "string"}, {eValueDictionary, "dictionary"}, {eValueStringList, "stringlist"}};
  for (const auto& [type, name] : names) EXPECT_STREQ(valueTypeName(type), name) << type;
  EXPECT_STREQ(valueTypeName(d->typeOf("b")), "string");
  EXPECT_STREQ(valueTypeName(static_cast<eValueType>(-1)), "unknown");
}

// ---- walking entries ----------------------------------------------------------------------

TEST(StandardIdioms, ItemsWalkTheOwnEntriesInKeyOrderWithoutALookup) {
  // The parent's key must not turn up in the walk below; that is what makes the four expected keys
  // the dictionary's own.
  auto parent = KESDictionary::make({{"inherited", 1}});
  auto d = makeRef<KESDictionary>(parent.get());
  d->set("b", 2);
  d->set("a", "x");
  d->set("a.b", 3);  // "a" holds no dictionary: stored flat, which getValue reads as a path
  d->set("", true);
  // The order goes b, a, a.b, "" and, once "b" is set again, a, a.b, "", b. The value 4 replaces
  // 2, so the walk gives four entries and not five.
  d->set("b", 4);  // set again: moves to the end

  std::vector<std::string> keys;
  std::vector<KESValue> values;
  for (const auto& [key, value] : d->items()) {
    keys.emplace_back(key);
    values.push_back(value);
  }
  // Two checks on purpose: the walk must agree with keys(), and both must agree with a fixed
  // order, or the two could be wrong together.
  EXPECT_EQ(keys, strings(d->keys()));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "a.b", "", "b"}));
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], KESValue("x"));
  EXPECT_EQ(values[1], KESValue(3)) << "the flat dotted key's own value, which getValue misses";
  // As a path, "a.b" asks for "b" inside "a". Here "a" holds the string "x", so the getter misses
  // while the walk has just shown the value 3.
  EXPECT_TRUE(d->getValue("a.b").isNull());
  EXPECT_EQ(values[2], KESValue(true));
  EXPECT_EQ(values[3], KESValue(4));

  // Over *d, the same walk; entries also read by name.
  std::vector<std::string> again;
  for (const auto& entry : *d) again.emplace_back(entry.key());
  EXPECT_EQ(again, keys);

  // The values are the stored cells, not copies: a dictionary value is not retained by a walk.
  auto child = KESDictionary::make();
  d->set("child", child);
  for (const auto& [key, value] : *d) {
    if (key == "child") {
      EXPECT_EQ(value.asDictionary(), child.get());
      // One count is the local child and one the stored cell. Had the walk copied the value, a
      // third would show here.
      EXPECT_EQ(countOf(child.get()), 2);
    }
  }

  // A dictionary without entries must give equal iterators at once, or a range-for over it would
  // run its body.
  auto empty = KESDictionary::make();
  EXPECT_TRUE(empty->begin() == empty->end());
}

TEST(StandardIdioms, MapItemsGiveKeyAndValueAndRangeForStillGivesValues) {
  TMap<TStr, TStr> colours;
  colours.insert("sky", "blue");
  colours.insert("grass", "green");
  // The bindings name the map's own cells, so += changes the stored text: "blue" under "sky"
  // becomes "blue!sky". The key can be read here but not written.
  for (auto& [name, colour] : colours.items()) colour += TStr("!") + name;
  EXPECT_EQ(colours.value("sky"), "blue!sky");
  EXPECT_EQ(colours.value("grass"), "green!grass");

  std::vector<std::string> values;
  for (TStr& colour : colours) values.emplace_back(colour);  // values only, as before
  EXPECT_EQ(values, (std::vector<std::string>{"blue!sky", "green!grass"}));

  // The const reference selects the read-only walk, where both bindings are read and converted to
  // std::string.
  const TMap<TStr, TStr>& readOnly = colours;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [name, colour] : readOnly.items()) pairs.emplace_back(name, colour);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"sky", "blue!sky"},
                                                                     {"grass", "green!grass"}}));

  // An entry is a view held by its iterator: a copied iterator stands at the same pair, a
  // stepped one moves on, and the copy of an entry names the same cells.
  auto items = colours.items();
  auto first = items.begin();
  auto second = first;
  ++second;
  EXPECT_EQ(first->key(), "sky");
  EXPECT_EQ(second->key(), "grass");
  auto [key, value] = *first;
  // Although the entry was copied by auto, this assignment lands in the map: copying an entry does
  // not copy its value.
  value = "changed";
  EXPECT_EQ(colours.value("sky"), "changed");
  EXPECT_EQ(key, "sky");
  // first++ hands back the old place, "sky", which differs from "grass"; first itself has then
  // moved on and equals second. One more step from there is the end of the two-entry map.
  EXPECT_TRUE(first++ != second);
  EXPECT_TRUE(first == second);
  EXPECT_TRUE(++first == items.end());

  // The pair an iterator stands at may be removed; the iterator steps on.
  TMap<TStr, TStr> three;
  three.insert("a", "1");
  three.insert("b", "2");
  three.insert("c", "3");
  std::vector<std::string> walked;
  // begin and end come from separate items() calls, the latter made again on each pass, so
  // iterators must compare by their place in the map and not by the object that handed them out.
  for (auto it = three.items().begin(); it != three.items().end(); ++it) {
    walked.emplace_back(it->key());
    // The key is recorded before the removal, and nothing reads the entry afterwards. The next ++
    // must still find "c" from the removed place: a walk that lost its way would give "a", "b" and
    // stop.
    if (it->key() == "b") three.remove("b");
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(strings(three.keys()), (std::vector<std::string>{"a", "c"}));
}

// ---- getters with a fallback, find --------------------------------------------------------

TEST(StandardIdioms, GettersWithAFallbackAnswerOnlyWhereTheGetterMisses) {
  // The addresses of these two variables tell the levels apart: a getter that gives &here answered
  // from d or from the fallback, one that gives &above from the parent.
  int here = 0;
  int above = 0;
  auto parent = KESDictionary::make({{"port", 9090}, {"p", static_cast<void*>(&above)}});
  auto d = makeRef<KESDictionary>(parent.get());
  d->set("name", "x");
  d->set("p", "a string here");
  d->set("q", static_cast<void*>(&here));
  // A stored 0 is the type's default yet present, so a getter that took a default result for a
  // miss would wrongly give the fallback.
  d->set("s", 0);
  auto fallbackList = TList<TStr>{"f"};
  auto fallbackDictionary = KESDictionary::make();

  // Missing everywhere: the fallback.
  EXPECT_EQ(d->getLong("missing", 8080), 8080);
  EXPECT_EQ(d->getBool("missing", true), true);
  EXPECT_EQ(d->getDouble("missing", 2.5), 2.5);
  EXPECT_EQ(d->getString("missing", "none"), "none");
  EXPECT_EQ(strings(d->getStringList("missing", fallbackList)), std::vector<std::string>{"f"});
  // The braces build the fallback list in the call itself; a count of 2 shows that both strings
  // arrived in it.
  EXPECT_EQ(d->getStringList("missing", {"g", "h"}).count(), 2);
  EXPECT_EQ(d->getPointer("missing", &here), &here);
  EXPECT_EQ(d->getValue("missing", KESValue(7)), KESValue(7));
  EXPECT_TRUE(d->getValue("missing").isNull()) << "the one-argument form is unchanged";

  // Present: the conversion, even where it gives the type's default.
  EXPECT_EQ(d->getLong("name", 8080), 0) << "a string that does not parse converts to 0";
  EXPECT_EQ(d->getBool("s", true), false);
  // The integer 0 is present and converts to the text "0", so "none" is not used.
  EXPECT_EQ(d->getString("s", "none"), "0");
  EXPECT_EQ(d->getDouble("name", 2.5), 0.0);
  EXPECT_EQ(d->getValue("name", KESValue(7)), KESValue("x"));

  // Up the chain before the fallback.
  EXPECT_EQ(d->getLong("port", 8080), 9090);

  // The pointer and dictionary getters require their kind: another kind here asks the parent.
  EXPECT_EQ(d->getPointer("p", nullptr), &above);
  EXPECT_EQ(d->getPointer("q", nullptr), &here);
  EXPECT_EQ(d->getPointer("name", &here), &here);

  // getDictionary's result is retained for the caller, the fallback too.
  auto child = KESDictionary::make();
  d->set("child", child);
  // Taken after the set, so it already includes the stored cell as well as the local reference.
  const std::int32_t childCount = countOf(child.get());
  {
    // adoptRef takes over the count the getter added, without adding another. Leaving the block
    // gives both back, which the two counts after it confirm; a plain makeshift reference that
    // retained again would leave one behind.
    auto got = adoptRef(d->getDictionary("child", fallbackDictionary.get()));
    EXPECT_EQ(got.get(), child.get());
    EXPECT_EQ(countOf(child.get()), childCount + 1);
    auto fell = adoptRef(d->getDictionary("name", fallbackDictionary.get()));
    EXPECT_EQ(fell.get(), fallbackDictionary.get());
    EXPECT_EQ(countOf(fallbackDictionary.get()), 2);
  }
  EXPECT_EQ(countOf(child.get()), childCount);
  EXPECT_EQ(countOf(fallbackDictionary.get()), 1);
  EXPECT_EQ(d->getDictionary("missing", nullptr), nullptr);
  // The cast selects the dictionary kind. A bare nullptr would store the null kind instead, which
  // is a different case, as the initializer list test shows.
  d->set("none", static_cast<KESDictionary*>(nullptr));
  EXPECT_EQ(d->getDictionary("none", fallbackDictionary.get()), nullptr)
      << "found, holding null: the getter's answer, not the fallback";
}

TEST(StandardIdioms, FindSaysWhetherAndWhatInOneWalk) {
  auto parent = KESDictionary::make({{"up", 1}});
  auto d = makeRef<KESDictionary>(parent.get());
  auto window = KESDictionary::make({{"width", 640}});
  d->set("window", window);
  d->set("flat.key", 5);  // stored flat: "flat" holds nothing
  // Set without a value, the key exists with an empty cell. That separates found from filled: find
  // must give a pointer here, and the cell behind it is empty.
  d->set("empty");

  struct Row {
    const char* key;
    const KESValue* expected;  // the stored cell, or null
  };
  // The expected pointers lead into cells of d, parent and window, so those dictionaries must
  // outlive the rows. Comparing addresses proves that find hands out the stored cell and not an
  // equal copy.
  const Row rows[] = {
      {"window.width", window->find("width")},
      {"up", parent->find("up")},
      {"empty", d->find("empty")},
      {"flat.key", nullptr},
      {"window.height", nullptr},
      {"missing", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const KESValue* found = d->find(row.key);
    EXPECT_EQ(found, row.expected);
    // Found must mean the same to find and exists for every row, whether the key is a path,
    // inherited, empty-valued or absent.
    EXPECT_EQ(static_cast<bool>(found), d->exists(row.key));
  }
  ASSERT_NE(d->find("window.width"), nullptr);
  EXPECT_EQ(*d->find("window.width"), KESValue(640));
  EXPECT_TRUE(d->find("empty")->isEmpty());
  if (const KESValue* up = d->find("up")) {
    EXPECT_EQ(up->asLong(), 1);
  } else {
    ADD_FAILURE() << "a key of the parent is found";
  }

  // With a kind: another kind is a miss, and the walk goes on up.
  auto withPointer = KESDictionary::make({{"k", static_cast<void*>(d.get())}});
  // below holds "k" as a string and its parent holds it as a pointer. Asking for a pointer skips
  // the nearer cell and gives the parent's; asking for a string stops at the nearer one; no level
  // holds a long, so that gives null.
  auto below = makeRef<KESDictionary>(withPointer.get());
  below->set("k", "text");
  EXPECT_EQ(below->find("k", eValuePointer), withPointer->find("k"));
  EXPECT_EQ(below->find("k", eValueString), below->find("k"));
  EXPECT_EQ(below->find("k", eValueLong), nullptr);
}

// ---- initializer lists and made references ------------------------------------------------

TEST(StandardIdioms, InitializerListsAndMadeReferences) {
  KESRef<KESDictionary> d = KESDictionary::make({{"a", 1},
                                                 {"b", "x"},
                                                 {"c", 1.5},
                                                 {"d", true},
                                                 {"e", nullptr},
                                                 {"f", TList<TStr>{"p", "q"}},
                                                 {"g", KESDictionary::make({{"h", 2}})},
                                                 {"g.i", 3},
                                                 {"a", 4}});
  EXPECT_EQ(countOf(d.get()), 1);
  // "a" is entered first and again last, so it moves behind "g". "g.i" is absent because its value
  // went into the dictionary stored under "g"; entries are therefore applied in the order written,
  // and "g" must come before "g.i".
  EXPECT_EQ(strings(d->keys()), (std::vector<std::string>{"b", "c", "d", "e", "f", "g", "a"}));
  EXPECT_EQ(d->typeOf("a"), eValueLong);
  EXPECT_EQ(d->getLong("a"), 4) << "a later entry replaces an earlier one";
  EXPECT_EQ(d->typeOf("b"), eValueString);
  EXPECT_EQ(d->typeOf("c"), eValueDouble);
  EXPECT_EQ(d->typeOf("d"), eValueBool);
  // nullptr has a kind of its own and does not become a dictionary or pointer that holds null.
  EXPECT_EQ(d->typeOf("e"), eValueNull);
  EXPECT_EQ(strings(d->getStringList("f")), (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(d->getLong("g.h"), 2);
  EXPECT_EQ(d->getLong("g.i"), 3) << "a dotted entry is read as a path, as set reads it";
  {
    auto g = adoptRef(d->getDictionary("g"));
    EXPECT_EQ(countOf(g.get()), 2) << "the entry's count and ours; make's own was given up";
  }
  EXPECT_EQ(KESDictionary::make()->count(), 0);

  const TList<TStr> names{"red", "blue"};
  EXPECT_EQ(strings(names), (std::vector<std::string>{"red", "blue"}));
  const TList<TStr> copy(names);  // parentheses: the copy
  EXPECT_EQ(copy.count(), 2);
  const TList<TStr> nested{names};  // braces holding a list of the same type: the copy too
  EXPECT_EQ(nested.count(), 2);
  // With empty braces the language prefers a default constructor to an initializer list one, so
  // this is an empty list and not a list with one empty string.
  const TList<TStr> none{};
  EXPECT_TRUE(none.isEmpty());
  // Two literals in braces can also be read as the iterator pair of a std::string, so the kind is
  // checked along with the contents to show that the call stores a list.
  d->set("recent", {"a.txt", "b.txt"});
  EXPECT_EQ(d->typeOf("recent"), eValueStringList);
  EXPECT_EQ(strings(d->getStringList("recent")), (std::vector<std::string>{"a.txt", "b.txt"}));
  KESValue list;
  list.set(TList<TStr>{"x", "y"});
  EXPECT_EQ(list.type(), eValueStringList);

  auto parent = makeRef<KESDictionary>();
  parent->set("k", 1);
  auto child = makeRef<KESDictionary>(parent.get());
  EXPECT_EQ(countOf(child.get()), 1);
  EXPECT_EQ(countOf(parent.get()), 2) << "the child retains its parent";
  EXPECT_EQ(child->getLong("k"), 1);
  // child has no "k" of its own, so the copy can give 1 only by reaching the parent: copying a
  // dictionary keeps the link upwards.
  auto copied = makeRef<KESDictionary>(*child);
  EXPECT_EQ(copied->getLong("k"), 1);
}

// Nested braces, the way a JSON library's user writes them first: each braced list of entries
// is a dictionary of its own, at any depth, in make, in set and in a value. (A braced pair that
// is no list of entries, {"a", 2}, does not compile: headers.refused.*.)
TEST(StandardIdioms, NestedBracesBuildNestedDictionaries) {
  KESRef<KESDictionary> d = KESDictionary::make(
      {{"window", {{"width", 640}, {"title", "main"}, {"pos", {{"x", 3}}}}}, {"scale", 1.5}});
  EXPECT_EQ(d->typeOf("window"), eValueDictionary);
  EXPECT_EQ(d->getLong("window.width"), 640);
  EXPECT_EQ(d->getString("window.title"), "main");
  EXPECT_EQ(d->getLong("window.pos.x"), 3);
  EXPECT_EQ(d->count(), 2);
  {
    auto window = adoptRef(d->getDictionary("window"));
    EXPECT_EQ(countOf(window.get()), 2) << "the entry's count and ours, no other";
    EXPECT_EQ(window->count(), 3);
  }
  d->set("size", {{"w", 4}, {"h", 3}});
  EXPECT_EQ(d->getLong("size.w") * d->getLong("size.h"), 12);
  d->set("tags", {"a", "b"});  // a list of texts stays a string list
  EXPECT_EQ(d->typeOf("tags"), eValueStringList);
  const KESValue value{{"k", "v"}};
  ASSERT_EQ(value.type(), eValueDictionary);
  EXPECT_EQ(value.asDictionary()->getString("k"), "v");
  EXPECT_EQ(TStr("ab", 1), "a") << "the two-argument text, spelled out";
  EXPECT_EQ((*d)["window.width"], "640") << "the subscript reads as get does";
}

// ---- hashing --------------------------------------------------------------------------------

TEST(StandardIdioms, StandardHashingOfStringsAndReferences) {
  // "red" is given twice, and equal strings must hash alike for the set to see the duplicate and
  // hold two.
  std::unordered_set<TStr> seen{"red", "blue", "red"};
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.count("red"), 1u);
  std::unordered_map<TStr, int> counts;
  for (const char* word : {"a", "b", "a", "a"}) ++counts[word];
  EXPECT_EQ(counts["a"], 3);
  EXPECT_EQ(counts.at("b"), 1);

  // The library's own hash, and one that agrees with equality: null equals empty.
  EXPECT_EQ(std::hash<TStr>()(TStr("key")), static_cast<std::size_t>(hash(TStr("key"))));
  EXPECT_EQ(TStr(), TStr(""));
  // Unordered containers rely on equal keys having equal hashes. If the null and the empty string
  // hashed apart, one map could hold both as separate keys although they compare equal.
  EXPECT_EQ(std::hash<TStr>()(TStr()), std::hash<TStr>()(TStr("")));
  const std::unordered_set<TPath> paths{TPath("a/b"), TPath("a/b"), TPath("c")};
  EXPECT_EQ(paths.size(), 2u);
  EXPECT_EQ(std::hash<TPath>()(TPath("a/b")), std::hash<TStr>()(TStr("a/b")));
  const std::string longText(100, 'x');
  // The same hundred characters come once from a std::string and once from a plain pointer; how
  // the text was given must not show in its hash.
  EXPECT_EQ(std::hash<TStr>()(TStr(longText)), std::hash<TStr>()(TStr(longText.c_str())));

  auto a = KESDictionary::make();
  auto b = KESDictionary::make();
  std::unordered_set<KESRef<KESDictionary>> refs{a, b, a};
  EXPECT_EQ(refs.size(), 2u);
  // retainRef makes another reference to the same object, and it is found because references hash
  // and compare by the address they hold. The temporary gives its count back at the end of the
  // statement, before the count below is read.
  EXPECT_EQ(refs.count(retainRef(a.get())), 1u);
  EXPECT_EQ(std::hash<KESRef<KESDictionary>>()(a), std::hash<KESDictionary*>()(a.get()));
  EXPECT_EQ(countOf(a.get()), 2) << "a, and the set's one copy";
}

// ---- printing ---------------------------------------------------------------------------------

TEST(StandardIdioms, PrintingWritesTheTextForm) {
  auto d = KESDictionary::make({{"a", 1}, {"b", "x,y"}});
  struct Row {
    const char* name;
    KESValue value;
    // Null where the fixed text is left out and agreement with marshal is the whole check, as in
    // the dictionary row.
    const char* expected;
  };
  const Row rows[] = {
      {"long", KESValue(5), "d5"},
      {"string", KESValue("5"), "h5"},
      {"escaped string", KESValue("a,b"), "ha!2cb"},
      {"null", KESValue(), "a"},
      {"double", KESValue(1.5), "e1!2e5"},
      {"dictionary", KESValue(d.get()), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(printed(row.value), std::string(row.value.marshal()));
    if (row.expected != nullptr) {
      EXPECT_EQ(printed(row.value), row.expected);
    }
  }
  EXPECT_EQ(printed(*d), std::string(d->marshal()));
  // Each value starts with a letter for its kind, and a comma inside text is written !2c, its
  // character code in hex. The plain comma thus stays free to separate entries: "x,y" becomes
  // hx!2cy.
  EXPECT_EQ(printed(*d), "a=d1,b=hx!2cy");
  // What printed before prints the same: a TStr, a getter's result, a pointer.
  EXPECT_EQ(printed(TStr("t")), "t");
  EXPECT_EQ(printed(d->getString("a")), "1");
  // How a pointer prints is up to the standard library, so the expected text is made by a stream
  // and not written out.
  std::ostringstream pointer;
  pointer << static_cast<const void*>(d.get());
  EXPECT_EQ(printed(static_cast<const void*>(d.get())), pointer.str());
  std::ostringstream chained;
  // Each << must return the stream it was given, or the characters and the number after a value
  // would not compile or would go astray.
  chained << KESValue(5) << ' ' << *d << ' ' << 7;
  EXPECT_EQ(chained.str(), "d5 a=d1,b=hx!2cy 7");

#if defined(__cpp_lib_format)
  EXPECT_EQ(std::format("{}", KESValue(5)), "d5");
  // Width and alignment work as for a string: "d5" is two characters, so two spaces come before
  // it.
  EXPECT_EQ(std::format("{:>4}", KESValue(5)), "  d5");
  EXPECT_EQ(std::format("{}", *d), "a=d1,b=hx!2cy");
  EXPECT_EQ(std::format("[{}]", TStr("t")), "[t]");
#endif
}

// ---- the standard algorithms and ranges ---------------------------------------------------

TEST(StandardIdioms, AlgorithmsAndRangesTakeListAndMapIterators) {
  TList<TStr> list{"a", "b", "c"};
  EXPECT_TRUE(std::find(list.begin(), list.end(), TStr("b")) != list.end());
  EXPECT_TRUE(std::find(list.begin(), list.end(), TStr("z")) == list.end());
  EXPECT_EQ(*std::find(list.begin(), list.end(), TStr("c")), "c");
  // The vector's range constructor may measure the distance first and copy afterwards, which needs
  // iterators that allow a second pass.
  const std::vector<TStr> v(list.begin(), list.end());
  EXPECT_EQ(v, (std::vector<TStr>{"a", "b", "c"}));
  EXPECT_EQ(std::distance(list.begin(), list.end()), 3);
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const TStr& s) { return s != "b"; }), 2);
  auto it = list.begin();
  auto was = it++;
  EXPECT_EQ(*was, "a");
  EXPECT_EQ(*it, "b");
  // A default-constructed iterator belongs to no list. It may be copied, compared with another of
  // its kind and assigned to, but must not be dereferenced until it has been given a place.
  TListIterator<TStr> singular;
  TListIterator<TStr> alsoSingular(singular);
  EXPECT_TRUE(singular == alsoSingular);
  singular = list.begin();
  EXPECT_EQ(*singular, "a");
  // Writes through the iterator's reference, so the list itself changes; this comes last because
  // the checks above need a, b and c.
  std::fill(list.begin(), list.end(), TStr("z"));
  EXPECT_EQ(strings(list), (std::vector<std::string>{"z", "z", "z"}));

  TMap<TStr, TStr> map;
  map.insert("one", "1");
  map.insert("two", "2");
  EXPECT_EQ(std::distance(map.begin(), map.end()), 2);
  // Plain map iterators give values, so this searches for the value "2" and not for a key.
  EXPECT_EQ(*std::find(map.begin(), map.end(), TStr("2")), "2");
  // found is read after the statement that called items() twice, so an item iterator has to stand
  // on its own, tied to the map and not to either result.
  const auto found = std::find_if(map.items().begin(), map.items().end(),
                                  [](const auto& e) { return e.value() == "2"; });
  EXPECT_EQ(found->key(), "two");
  std::vector<std::string> keys;
  std::transform(map.items().begin(), map.items().end(), std::back_inserter(keys),
                 [](const auto& e) { return std::string(e.key()); });
  EXPECT_EQ(keys, (std::vector<std::string>{"one", "two"}));
  TMapIterator<TStr, TStr> singularMap;
  EXPECT_TRUE((singularMap == TMapIterator<TStr, TStr>()));
  singularMap = map.begin();
  EXPECT_EQ(*singularMap, "1");
  auto next = singularMap++;
  EXPECT_EQ(*next, "1");
  EXPECT_EQ(*singularMap, "2");

#if defined(__cpp_lib_ranges)
  EXPECT_EQ(std::ranges::distance(list), 3);
  EXPECT_EQ(std::ranges::distance(map), 2);
  EXPECT_EQ(std::ranges::count(map, TStr("1")), 1);
  auto d = KESDictionary::make({{"a", 1}, {"b", 2}, {"c", "x"}});
  EXPECT_EQ(std::ranges::distance(*d), 3);
  // "a" and "b" hold longs and "c" a string, so two of three entries count.
  EXPECT_EQ(std::ranges::count_if(d->items(),
                                  [](const auto& e) { return e.value().type() == eValueLong; }),
            2);
#if !defined(__clang__) || __clang_major__ >= 15
  // The views of libstdc++ 12 do not compile with clang 14 for any range (std::vector too).
  std::vector<std::string> taken;
  for (const TStr& s : list | std::views::take(2)) taken.emplace_back(s);
  EXPECT_EQ(taken.size(), 2u);
  std::vector<std::string> dictKeys;
  // The lambda's auto return type copies the key out. That matters because an entry lives in its
  // iterator; the copy is a temporary which the loop's const reference keeps alive for one round.
  for (const TStr& k : d->items() | std::views::transform([](const auto& e) { return e.key(); })) {
    dictKeys.emplace_back(k);
  }
  EXPECT_EQ(dictKeys, (std::vector<std::string>{"a", "b", "c"}));
#endif
#endif
}

// ---- set with a reference, long double ------------------------------------------------------

TEST(StandardIdioms, SetTakesReferencesAndLongDouble) {
  auto d = KESDictionary::make();
  auto child = KESDictionary::make({{"x", 1}});
  d->set("child", child);
  EXPECT_EQ(countOf(child.get()), 2);
  EXPECT_EQ(d->getLong("child.x"), 1);
  // A null reference still stores the dictionary kind, holding null, so the kind follows the
  // argument's type and not its content.
  d->set("none", KESRef<KESDictionary>());
  EXPECT_EQ(d->typeOf("none"), eValueDictionary);
  EXPECT_EQ(d->getValue("none").asDictionary(), nullptr);
  const KESRef<KESDictionary> constRef = child;
  d->set("again", constRef);
  // The four are child, constRef and the cells "child" and "again".
  EXPECT_EQ(countOf(child.get()), 4);
  KESValue value = child;
  EXPECT_EQ(value.asDictionary(), child.get());
  // Replacing the value must give up the count it held on child. If it did not, the count of 2
  // checked after the removals would be 3.
  value.set(KESRef<KESDictionary>());
  EXPECT_EQ(value.type(), eValueDictionary);
  d->remove("child");
  d->remove("again");
  value.clear();
  EXPECT_EQ(countOf(child.get()), 2) << "child and constRef";

  // Captures from this point on, and nothing clears it between checks, so the final comparison
  // also shows that no earlier line in the test reported anything.
  DebugCapture reports;
  // 1.5, like 0.25 and -2.0 below, is exact in binary, so narrowing loses nothing and exact
  // equality is a fair check.
  d->set("x", 1.5L);
  EXPECT_EQ(d->typeOf("x"), eValueDouble);
  EXPECT_EQ(d->getDouble("x"), 1.5);
  EXPECT_EQ(KESValue(1.5L), KESValue(1.5));
  KESValue assigned;
  assigned = 0.25L;
  EXPECT_EQ(assigned, KESValue(0.25));
  assigned.set(-2.0L);
  EXPECT_EQ(assigned, KESValue(-2.0));
  EXPECT_TRUE(reports.messages().empty());
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  // NaN compares unequal to everything, itself included, so it has to be tested with isnan.
  EXPECT_TRUE(std::isnan(KESValue(nan).asDouble()));
  EXPECT_TRUE(reports.messages().empty()) << "NaN and infinity are doubles too";
  // Where long double is wider than double, and really so at run time: valgrind computes x87
  // long doubles with 64 bits, which makes the largest one infinity before it reaches set.
  volatile long double largest = std::numeric_limits<long double>::max();
  // Where long double is the same format as double the first comparison is false and the block is
  // skipped, since no finite value can then be out of range.
  if (std::numeric_limits<long double>::max() > std::numeric_limits<double>::max() &&
      !std::isinf(static_cast<long double>(largest))) {
    const long double beyond = largest;
    d->set("big", beyond);
    d->set("small", -beyond);
    EXPECT_EQ(d->getDouble("big"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(d->getDouble("small"), -std::numeric_limits<double>::infinity());
    // Exactly one report for each set call, in call order, and the sign is kept in both the text
    // and the stored infinity.
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{
                  "Error A long double beyond the range of a double is stored as inf",
                  "Error A long double beyond the range of a double is stored as -inf"}));
  }
}

// ---- deep equality --------------------------------------------------------------------------

TEST(StandardIdioms, DictionariesCompareByContent) {
  using Make = std::function<KESRef<KESDictionary>()>;
  struct Row {
    const char* name;
    // A builder and not a finished dictionary: each row makes its own pair inside the loop, so
    // rows share no state.
    Make a;
    Make b;
    bool equal;
  };
  const Row rows[] = {
      {"empty", [] { return KESDictionary::make(); }, [] { return KESDictionary::make(); }, true},
      {"order does not count",
       [] {
         return KESDictionary::make({{"a", 1}, {"b", "x"}});
       },
       [] {
         return KESDictionary::make({{"b", "x"}, {"a", 1}});
       },
       true},
      {"an integer is not its text",
       [] {
         return KESDictionary::make({{"a", 1}});
       },
       [] {
         return KESDictionary::make({{"a", "1"}});
       },
       false},
      {"a key more",
       [] {
         // Every entry of the first is also in the second, so a walk over the first alone would
         // find nothing wrong. The extra key has to be noticed from either side.
         return KESDictionary::make({{"a", 1}});
       },
       [] {
         return KESDictionary::make({{"a", 1}, {"b", 1}});
       },
       false},
      {"another key",
       [] {
         return KESDictionary::make({{"a", 1}});
       },
       [] {
         return KESDictionary::make({{"b", 1}});
       },
       false},
      {"null and empty differ",
       [] {
         auto d = KESDictionary::make();
         // Setting without a value leaves the cell empty, while the other side stores nullptr;
         // both keys exist and the kinds differ.
         d->set("k");
         return d;
       },
       [] {
         return KESDictionary::make({{"k", nullptr}});
       },
       false},
      {"nested, by content",
       [] {
         return KESDictionary::make({{"w", KESDictionary::make({{"x", 1}})}});
       },
       [] {
         return KESDictionary::make({{"w", KESDictionary::make({{"x", 1}})}});
       },
       true},
      {"nested, differing deep inside",
       [] {
         return KESDictionary::make(
             {{"w", KESDictionary::make({{"v", KESDictionary::make({{"x", 1}})}})}});
       },
       [] {
         // The difference, 1 against 2, is at the third level, so comparing the inner dictionaries
         // by address or to a fixed depth would not be enough to tell this row from the one
         // before.
         return KESDictionary::make(
             {{"w", KESDictionary::make({{"v", KESDictionary::make({{"x", 2}})}})}});
       },
       false},
      {"a null dictionary and an empty one",
       [] {
         return KESDictionary::make({{"w", static_cast<KESDictionary*>(nullptr)}});
       },
       [] {
         return KESDictionary::make({{"w", KESDictionary::make()}});
       },
       false},
      {"two null dictionaries",
       [] {
         return KESDictionary::make({{"w", static_cast<KESDictionary*>(nullptr)}});
       },
       [] {
         return KESDictionary::make({{"w", static_cast<KESDictionary*>(nullptr)}});
       },
       true},
      {"parents are not compared",
       [] {
         auto parent = KESDictionary::make({{"p", 1}});
         // The local reference to the parent ends here, but the child has retained it, so the
         // returned dictionary still has a living parent. It has no entries of its own and
         // therefore equals an empty one.
         return makeRef<KESDictionary>(parent.get());
       },
       [] { return KESDictionary::make(); }, true},
      {"a flat dotted key is a key",
       [] {
         auto d = KESDictionary::make();
         // Nothing is stored under "a", so this makes the single key "a.b". The other side has the
         // key "a" with a dictionary in it: the path reads alike, the entries do not.
         d->set("a.b", 1);
         return d;
       },
       [] {
         return KESDictionary::make({{"a", KESDictionary::make({{"b", 1}})}});
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto a = row.a();
    const auto b = row.b();
    // Compared both ways round because equality must be symmetric, and != must be the exact
    // opposite.
    EXPECT_EQ(*a == *b, row.equal);
    EXPECT_EQ(*b == *a, row.equal);
    EXPECT_EQ(*a != *b, !row.equal);
    EXPECT_TRUE(*a == *a);
  }
}

TEST(StandardIdioms, DeepEqualityEndsOnCycles) {
  // Each dictionary holds itself: two such cycles of the same shape are equal, and a
  // difference beside the cycle is still found.
  auto selfA = KESDictionary::make({{"x", 1}});
  auto selfB = KESDictionary::make({{"x", 1}});
  selfA->set("me", selfA);
  selfB->set("me", selfB);
  // The two are different objects, so no address check can end this early. Following "me" leads
  // back to the same pair, and the comparison returns only if it recognises a pair it is already
  // comparing.
  EXPECT_TRUE(*selfA == *selfB);
  // Setting "x" again also moves it behind "me" in selfB, so the unequal numbers must be found
  // whichever entry is visited first.
  selfB->set("x", 2);
  EXPECT_FALSE(*selfA == *selfB);

  // A cycle of two against a cycle of one: the same contents at every step.
  auto p = KESDictionary::make({{"x", 1}});
  auto q = KESDictionary::make({{"x", 1}});
  p->set("next", q);
  q->set("next", p);
  auto r = KESDictionary::make({{"x", 1}});
  r->set("next", r);
  // The pairs met are p with r, then q with r, then p with r again, where the walk closes. The
  // cycle lengths differ, but each pair holds x = 1 and a "next".
  EXPECT_TRUE(*p == *r);

  // The cycles are broken so that the dictionaries are freed.
  selfA->remove("me");
  selfB->remove("me");
  // One cut is enough for the pair: q still holds p, but once the local q goes nothing holds q,
  // and freeing it releases p.
  p->remove("next");
  r->remove("next");
}

}  // namespace

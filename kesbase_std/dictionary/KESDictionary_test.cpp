// SPDX-License-Identifier: MIT
#include "kesbase_std/dictionary/KESDictionary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/DictionaryTestSupport.h"

namespace {

using kesbase_test::countOf;
using kesbase_test::list;
using kesbase_test::strings;
using testing::ElementsAre;
using testing::IsEmpty;

int pointee = 0;
void* const kPointer = &pointee;
int otherPointee = 0;
void* const kOtherPointer = &otherPointee;

// Reaches the protected members, to change a stored value in place.
class OpenDictionary : public KESDictionary {
 public:
  using KESDictionary::_internalGetValue;
  using KESDictionary::KESDictionary;
};

// ---- set and the getters -------------------------------------------------------------------

TEST(KESDictionarySet, EveryOverloadWithItsGetterAndKind) {
  auto* nested = new KESDictionary;
  nested->set("inner", std::int32_t{1});
  struct Row {
    const char* name;
    std::function<void(KESDictionary&)> set;
    std::function<void(const KESDictionary&)> check;
    eValueType kind;
  };
  const Row rows[] = {
      {"empty", [](KESDictionary& d) { d.set("k"); },
       [](const KESDictionary& d) {
         EXPECT_TRUE(d.exists("k"));
         EXPECT_TRUE(d.getValue("k").isEmpty());
         EXPECT_TRUE(d.getString("k").isNull());
       },
       eValueEmpty},
      {"bool", [](KESDictionary& d) { d.set("k", true); },
       [](const KESDictionary& d) { EXPECT_TRUE(d.getBool("k")); }, eValueBool},
      {"value", [](KESDictionary& d) { d.set("k", KESValue(2.5)); },
       [](const KESDictionary& d) { EXPECT_TRUE(d.getValue("k") == KESValue(2.5)); }, eValueDouble},
      {"pointer", [](KESDictionary& d) { d.set("k", kPointer); },
       [](const KESDictionary& d) { EXPECT_EQ(d.getPointer("k"), kPointer); }, eValuePointer},
      {"TStr", [](KESDictionary& d) { d.set("k", TStr("text")); },
       [](const KESDictionary& d) { EXPECT_EQ(std::string(d.getString("k")), "text"); },
       eValueString},
      {"list",
       [](KESDictionary& d) {
         d.set("k", list({"a", "b,c"}));
       },
       [](const KESDictionary& d) {
         EXPECT_THAT(strings(d.getStringList("k")), ElementsAre("a", "b,c"));
         EXPECT_EQ(std::string(d.getString("k")), "#2:a,b!2cc");
       },
       eValueStringList},
      {"C string", [](KESDictionary& d) { d.set("k", "text"); },
       [](const KESDictionary& d) { EXPECT_EQ(std::string(d.get("k")), "text"); }, eValueString},
      {"long", [](KESDictionary& d) { d.set("k", std::int32_t{-640}); },
       [](const KESDictionary& d) { EXPECT_EQ(d.getLong("k"), -640); }, eValueLong},
      {"double", [](KESDictionary& d) { d.set("k", 0.125); },
       [](const KESDictionary& d) { EXPECT_EQ(d.getDouble("k"), 0.125); }, eValueDouble},
      {"dictionary pointer", [nested](KESDictionary& d) { d.set("k", nested); },
       [nested](const KESDictionary& d) {
         KESDictionary* got = d.getDictionary("k");
         EXPECT_EQ(got, nested);
         if (got != nullptr) got->release();
       },
       eValueDictionary},
      {"dictionary copy", [nested](KESDictionary& d) { d.set("k", *nested); },
       [nested](const KESDictionary& d) {
         KESDictionary* got = d.getDictionary("k");
         ASSERT_NE(got, nullptr);
         EXPECT_NE(got, nested);
         EXPECT_EQ(got->getLong("inner"), 1);
         EXPECT_EQ(countOf(got), 2);  // the entry and us
         got->release();
       },
       eValueDictionary},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KESDictionary fresh;
    row.set(fresh);
    row.check(fresh);
    EXPECT_EQ(fresh.typeOf("k"), row.kind);
    EXPECT_THAT(strings(fresh.keys()), ElementsAre("k"));

    // Replacing a value of another kind, in a dictionary with a parent that has the key too.
    KESDictionary parent;
    parent.set("k", "from parent");
    KESDictionary replaced(&parent);
    replaced.set("k", kOtherPointer);
    replaced.set("k", nested);
    replaced.set("k", std::int32_t{3});
    row.set(replaced);
    row.check(replaced);
    EXPECT_EQ(replaced.typeOf("k"), row.kind);
    EXPECT_THAT(strings(replaced.keys()), ElementsAre("k"));
    EXPECT_EQ(std::string(parent.getString("k")), "from parent");
  }
  EXPECT_EQ(countOf(nested), 1);
  nested->release();
}

// The value is made before the old entry goes: an argument that is that very entry is read
// while it still exists (a dictionary held only there survives).
TEST(KESDictionarySet, FromTheEntryItReplaces) {
  OpenDictionary d;
  d.set("s", "text");
  d.set("s", *d._internalGetValue("s", false));
  EXPECT_EQ(std::string(d.getString("s")), "text");
  auto* inner = new KESDictionary;
  inner->set("x", std::int32_t{1});
  d.set("n", inner);
  inner->release();
  d.set("n", *d._internalGetValue("n", false));
  EXPECT_EQ(d.getLong("n.x"), 1);
  d.set("n", d.getValue("n").asDictionary());
  EXPECT_EQ(d.getLong("n.x"), 1);
  EXPECT_THAT(strings(d.keys()), ElementsAre("s", "n"));
}

TEST(KESDictionaryGet, MissWithoutParentGivesTheDefaults) {
  KESDictionary d;
  d.set("other", std::int32_t{1});
  for (const char* key : {"missing", "", "other.x", "missing.x", "."}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(d.exists(key));
    EXPECT_FALSE(d.contains(key));
    EXPECT_FALSE(d.getBool(key));
    EXPECT_EQ(d.getPointer(key), nullptr);
    EXPECT_TRUE(d.getString(key).isNull());
    EXPECT_TRUE(d.get(key).isNull());
    EXPECT_TRUE(d[key].isNull());
    EXPECT_THAT(strings(d.getStringList(key)), IsEmpty());
    EXPECT_EQ(d.getLong(key), 0);
    EXPECT_EQ(d.getDouble(key), 0.0);
    EXPECT_EQ(d.getDictionary(key), nullptr);
    EXPECT_TRUE(d.getValue(key).isNull());
    EXPECT_EQ(d.typeOf(key), eValueEmpty);
  }
}

// A three-level chain: a key only in the grandparent is answered from there.
class KESDictionaryParentChain : public testing::Test {
 protected:
  KESDictionaryParentChain() : parent(&grandparent), child(&parent) {
    nested = new KESDictionary;
    nested->set("n", std::int32_t{4});
    grandparent.set("bool", true);
    grandparent.set("pointer", kPointer);
    grandparent.set("string", "text");
    grandparent.set("list", list({"x", "y"}));
    grandparent.set("long", std::int32_t{42});
    grandparent.set("double", 1.5);
    grandparent.set("dictionary", nested);
  }
  ~KESDictionaryParentChain() override { nested->release(); }

  KESDictionary grandparent;
  KESDictionary parent;
  KESDictionary child;
  KESDictionary* nested;
};

TEST_F(KESDictionaryParentChain, MissIsAnsweredUpTheChainForEveryGetter) {
  EXPECT_TRUE(child.exists("bool"));
  EXPECT_TRUE(child.contains("long"));
  EXPECT_TRUE(child.getBool("bool"));
  EXPECT_EQ(child.getPointer("pointer"), kPointer);
  EXPECT_EQ(std::string(child.getString("string")), "text");
  EXPECT_EQ(std::string(child.get("long")), "42");
  EXPECT_EQ(std::string(child["double"]), "1.5");
  EXPECT_THAT(strings(child.getStringList("list")), ElementsAre("x", "y"));
  EXPECT_EQ(child.getLong("long"), 42);
  EXPECT_EQ(child.getDouble("double"), 1.5);
  KESDictionary* got = child.getDictionary("dictionary");
  EXPECT_EQ(got, nested);
  EXPECT_EQ(countOf(nested), 3);  // grandparent's entry and `got`
  got->release();
  EXPECT_TRUE(child.getValue("string") == KESValue("text"));
  EXPECT_EQ(child.getLong("dictionary.n"), 4);
  // typeOf never asks the parent, and keys() lists only own keys.
  EXPECT_EQ(child.typeOf("long"), eValueEmpty);
  EXPECT_EQ(child.typeOf("dictionary"), eValueEmpty);
  EXPECT_THAT(strings(child.keys()), IsEmpty());
  EXPECT_THAT(strings(child.values()), IsEmpty());
  EXPECT_FALSE(child.exists("nowhere"));
  EXPECT_TRUE(child.getValue("nowhere").isNull());
}

TEST_F(KESDictionaryParentChain, OwnKeyShadowsAndKindMissesGoUp) {
  child.set("string", std::int32_t{5});
  EXPECT_EQ(std::string(child.getString("string")), "5");
  EXPECT_EQ(child.typeOf("string"), eValueLong);
  // getPointer and getDictionary require their kind: another kind here is a miss.
  parent.set("pointer", "not a pointer");
  child.set("dictionary", std::int32_t{1});
  EXPECT_EQ(child.getPointer("pointer"), kPointer);
  EXPECT_EQ(parent.getPointer("pointer"), kPointer);
  KESDictionary* got = child.getDictionary("dictionary");
  EXPECT_EQ(got, nested);
  got->release();
  EXPECT_EQ(child.getLong("dictionary"), 1);
  // Without a parent the same kind miss gives the default.
  KESDictionary alone;
  alone.set("pointer", "text");
  alone.set("dictionary", std::int32_t{1});
  EXPECT_EQ(alone.getPointer("pointer"), nullptr);
  EXPECT_EQ(alone.getDictionary("dictionary"), nullptr);
  // A dictionary value holding null is found and gives null, retaining nothing.
  child.set("dictionary", static_cast<KESDictionary*>(nullptr));
  EXPECT_EQ(child.getDictionary("dictionary"), nullptr);
  EXPECT_EQ(child.typeOf("dictionary"), eValueDictionary);
}

TEST_F(KESDictionaryParentChain, ClearKeepsTheParentAndRemoveNeverTouchesIt) {
  child.set("long", std::int32_t{7});
  child.remove("long");
  EXPECT_EQ(child.getLong("long"), 42);
  child.remove("long");          // only in the grandparent now
  child.remove("dictionary.n");  // the path's first segment is only up the chain
  EXPECT_EQ(grandparent.getLong("long"), 42);
  EXPECT_EQ(nested->getLong("n"), 4);
  EXPECT_THAT(strings(grandparent.keys()),
              ElementsAre("bool", "pointer", "string", "list", "long", "double", "dictionary"));

  child.set("own", std::int32_t{1});
  child.clear();
  EXPECT_THAT(strings(child.keys()), IsEmpty());
  EXPECT_EQ(child.getLong("long"), 42);
}

TEST_F(KESDictionaryParentChain, PathFirstFoundUpTheChainIsStoredThere) {
  child.set("dictionary.added", std::int32_t{9});
  EXPECT_EQ(nested->getLong("added"), 9);
  EXPECT_EQ(grandparent.getLong("dictionary.added"), 9);
  EXPECT_THAT(strings(child.keys()), IsEmpty());
  // A one-segment key found up the chain is stored here, shadowing it.
  child.set("long", std::int32_t{1});
  EXPECT_EQ(grandparent.getLong("long"), 42);
  EXPECT_EQ(child.getLong("long"), 1);
}

TEST(KESDictionaryGet, ParentOfAnotherKindAnswersGetValueThroughItsSlot) {
  class Answering : public KESDictionary {
   public:
    KESValue getValue(const TStr& key) const override {
      return KESValue(TStr("answer for ") + key);
    }
  };
  auto* parent = new Answering;
  KESDictionary child(parent);
  parent->release();
  EXPECT_EQ(std::string(child.getValue("x").asString()), "answer for x");
}

TEST(KESDictionarySet, StringsReachANestedDictionaryThroughItsVirtualSet) {
  class Recording : public KESDictionary {
   public:
    void set(const TStr& key, const TStr& text) override {
      seen.push_back(std::string(key) + "=" + std::string(text));
      KESDictionary::set(key, text);
    }
    using KESDictionary::set;
    std::vector<std::string> seen;
  };
  auto* nested = new Recording;
  KESDictionary d;
  d.set("n", nested);
  d.set("n.a", TStr("1"));
  d.set("n.b", "2");
  EXPECT_THAT(nested->seen, ElementsAre("a=1", "b=2"));
  EXPECT_EQ(std::string(d.getString("n.b")), "2");
  nested->release();
}

// ---- keys, values, remove and clear --------------------------------------------------------

TEST(KESDictionaryKeys, InsertionOrderAndSettingAgainMovesToTheEnd) {
  KESDictionary d;
  d.set("b", std::int32_t{1});
  d.set("a", std::int32_t{2});
  d.set("c", std::int32_t{3});
  EXPECT_THAT(strings(d.keys()), ElementsAre("b", "a", "c"));
  d.set("b", "again");
  EXPECT_THAT(strings(d.keys()), ElementsAre("a", "c", "b"));
  EXPECT_THAT(strings(d.values()), ElementsAre("2", "3", "again"));
  d.remove("a");
  EXPECT_THAT(strings(d.keys()), ElementsAre("c", "b"));
  d.remove("a");
  EXPECT_THAT(strings(d.keys()), ElementsAre("c", "b"));
}

// A flag, number or pointer stored over a value that holds something (a string, a list, a
// dictionary) releases it, and over any value leaves exactly the new one; either way the key
// moves to the end. Regression guard for the in-place store of such values, which skips the
// release when the old value holds nothing.
TEST(KESDictionarySet, PlainValueOverEveryKindReleasesTheOldAndMovesTheKey) {
  struct Old {
    const char* name;
    std::function<void(KESDictionary&, KESDictionary*)> set;
  };
  const Old olds[] = {
      {"string", [](KESDictionary& d,
                    KESDictionary*) { d.set("k", TStr("a string long enough for the heap")); }},
      {"list",
       [](KESDictionary& d, KESDictionary*) {
         d.set("k", list({"a", "b"}));
       }},
      {"dictionary", [](KESDictionary& d, KESDictionary* nested) { d.set("k", nested); }},
      {"double", [](KESDictionary& d, KESDictionary*) { d.set("k", 2.5); }},
      {"empty", [](KESDictionary& d, KESDictionary*) { d.set("k"); }},
  };
  struct Plain {
    const char* name;
    std::function<void(KESDictionary&)> set;
    std::function<void(const KESDictionary&)> check;
    eValueType kind;
  };
  const Plain plains[] = {
      {"bool", [](KESDictionary& d) { d.set("k", false); },
       [](const KESDictionary& d) { EXPECT_FALSE(d.getBool("k")); }, eValueBool},
      {"long", [](KESDictionary& d) { d.set("k", std::int32_t{-7}); },
       [](const KESDictionary& d) { EXPECT_EQ(d.getLong("k"), -7); }, eValueLong},
      {"double", [](KESDictionary& d) { d.set("k", 0.5); },
       [](const KESDictionary& d) { EXPECT_EQ(d.getDouble("k"), 0.5); }, eValueDouble},
      {"pointer", [](KESDictionary& d) { d.set("k", kPointer); },
       [](const KESDictionary& d) { EXPECT_EQ(d.getPointer("k"), kPointer); }, eValuePointer},
  };
  auto* nested = new KESDictionary;
  for (const Old& old : olds) {
    for (const Plain& plain : plains) {
      SCOPED_TRACE(std::string(plain.name) + " over " + old.name);
      KESDictionary d;
      old.set(d, nested);
      d.set("after", std::int32_t{1});
      plain.set(d);
      plain.check(d);
      EXPECT_EQ(d.typeOf("k"), plain.kind);
      EXPECT_THAT(strings(d.keys()), ElementsAre("after", "k"));
      EXPECT_EQ(countOf(nested), 1) << "a dictionary replaced is released at once";
    }
  }
  nested->release();
}

// Keys of every size the inline hash covers (1 … 16 bytes) and just past it, stored by set
// (hashed inline) and removed by remove (the store's own removal, hashed by its hook): both
// hashes must agree, or a removed key stays. Regression guard for the values the inline hash
// keeps precomputed per key size.
TEST(KESDictionaryKeys, KeysOfEverySizeAreRemovedByTheStoresOwnHash) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  for (const std::size_t count : {std::size_t{5}, std::size_t{40}}) {  // without, with an index
    KESDictionary d;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) {
      keys.push_back(text.substr(i % 8, 1 + i % 17));  // 1 … 17 bytes
      d.set(TStr(keys.back().c_str()), static_cast<std::int32_t>(i));
    }
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(d.exists(TStr(key.c_str())));
      d.remove(TStr(key.c_str()));
      EXPECT_FALSE(d.exists(TStr(key.c_str())));
      EXPECT_EQ(d.typeOf(TStr(key.c_str())), eValueEmpty);
    }
    EXPECT_EQ(d.count(), 0) << "every key removed";
  }
}

// Setting every key again, oldest first, round after round (each set moves the oldest entry to
// the end, so the dead pairs gather in front and are squeezed out as one block), with removals
// and new keys now and then (dead pairs in the middle, squeezed one by one): the order, the
// values and every lookup stay those of an ordered model. Sizes below and above the one at
// which a store starts an index.
TEST(KESDictionaryKeys, SettingKeysAgainRoundAfterRoundKeepsOrderAndLookups) {
  for (const int keys : {6, 40, 700}) {
    SCOPED_TRACE(keys);
    KESDictionary d;
    std::vector<std::pair<std::string, std::int32_t>> model;
    for (int i = 0; i < keys; ++i) {
      const std::string key = "key" + std::to_string(i);
      d.set(key.c_str(), std::int32_t{i});
      model.emplace_back(key, i);
    }
    std::int32_t next = keys;
    for (int round = 0; round < 12; ++round) {
      for (int i = 0; i < keys; ++i) {
        auto entry = model.front();
        model.erase(model.begin());
        if (round % 4 == 3 && i % 9 == 4) {
          d.remove(entry.first.c_str());  // a dead pair behind live ones
          entry = {"key" + std::to_string(next), next};
          ++next;
        }
        entry.second += 1000;
        d.set(entry.first.c_str(), entry.second);
        model.push_back(entry);
      }
      ASSERT_EQ(d.count(), static_cast<std::int32_t>(model.size())) << round;
      std::vector<std::string> expected;
      for (const auto& [key, value] : model) {
        expected.push_back(key);
        ASSERT_EQ(d.getLong(key.c_str()), value) << key << " in round " << round;
      }
      ASSERT_EQ(strings(d.keys()), expected) << round;
    }
  }
}

// Setting a key again is removing it and storing it again, so it moves to the end. Removal
// cannot reach the empty key (a path of no segment) nor a flat dotted key (read as a path): they
// keep their place. Regression: the empty key moved to the end.
TEST(KESDictionaryKeys, KeysRemovalCannotReachKeepTheirPlaceWhenSetAgain) {
  struct Row {
    const char* line;
    std::vector<std::string> keys;
  };
  const Row rows[] = {
      {"k=d1,x=d2,k=d3", {"x", "k"}},
      {"=d1,x=d2,=d3", {"", "x"}},
      {"=d1,x=d2,=d3,x=d4", {"", "x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    KESDictionary* d = KESDictionary::unmarshal(row.line);
    EXPECT_EQ(strings(d->keys()), row.keys);
    d->release();
  }
  struct Exact : KESDictionary {
    using KESDictionary::_internalGetValue;
  } d;
  d.set("", 1);
  d.set("x.y", 2);  // flat: x is missing
  d.set("z", 3);
  d.set("", 4);
  d.set("x.y", 5);
  EXPECT_THAT(strings(d.keys()), ElementsAre("", "x.y", "z"));
  EXPECT_EQ(d._internalGetValue("", false)->asLong(), 4);
  EXPECT_EQ(d._internalGetValue("x.y", false)->asLong(), 5);
}

// count() is keys().count() at every step: own entries only, a flat dotted key included, a
// key set again or set through a path into a nested dictionary not counted twice here.
TEST(KESDictionaryKeys, CountIsTheNumberOfOwnKeys) {
  auto* parent = new KESDictionary;
  parent->set("inherited", std::int32_t{1});
  KESDictionary d(parent);
  auto* nested = new KESDictionary;
  const std::function<void(KESDictionary&)> steps[] = {
      [](KESDictionary& x) { x.set("a", std::int32_t{1}); },
      [](KESDictionary& x) { x.set("a", "again"); },
      [&](KESDictionary& x) { x.set("n", nested); },
      [](KESDictionary& x) { x.set("n.inner", true); },
      [](KESDictionary& x) { x.set("missing.flat", true); },
      [](KESDictionary& x) { x.set("", std::int32_t{2}); },
      [](KESDictionary& x) { x.remove("inherited"); },
      [](KESDictionary& x) { x.remove("a"); },
      [](KESDictionary& x) { x.clear(); },
  };
  EXPECT_EQ(d.count(), 0);
  for (const auto& step : steps) {
    step(d);
    EXPECT_EQ(d.count(), d.keys().count());
  }
  EXPECT_EQ(nested->count(), 1);
  EXPECT_EQ(parent->count(), 1);
  nested->release();
  parent->release();
}

TEST(KESDictionaryKeys, ValuesAreTheTextConversions) {
  KESDictionary parent;
  parent.set("x.y", "flat in parent");
  auto* nested = new KESDictionary;
  nested->set("on", true);
  KESDictionary d(&parent);
  d.set("n", nested);
  d.set("l", list({"a"}));
  d.set("p", kPointer);
  d.set("e");
  d.set("x.y", "flat here");  // x is missing: stored flat, and a getter reads it as a path
  nested->release();
  EXPECT_THAT(strings(d.keys()), ElementsAre("n", "l", "p", "e", "x.y"));
  EXPECT_THAT(strings(d.values()), ElementsAre("on=ctrue", "#1:a", "", "", ""));
  const TList<TStr> values = d.values();
  EXPECT_TRUE(values.at(2).isNull());
  EXPECT_TRUE(values.at(4).isNull());
}

TEST(KESDictionaryRemove, ReleasesHeldDictionariesAndReachesIntoPaths) {
  auto* nested = new KESDictionary;
  nested->set("b", std::int32_t{1});
  nested->set("c", std::int32_t{2});
  KESDictionary d;
  d.set("a", nested);
  EXPECT_EQ(countOf(nested), 2);
  d.remove("a.b");
  EXPECT_THAT(strings(nested->keys()), ElementsAre("c"));
  EXPECT_THAT(strings(d.keys()), ElementsAre("a"));
  d.remove("a.missing");
  d.remove("a.c.deeper");
  EXPECT_THAT(strings(nested->keys()), ElementsAre("c"));
  d.remove("a");
  EXPECT_THAT(strings(d.keys()), IsEmpty());
  EXPECT_EQ(countOf(nested), 1);

  // A key copy stored with set(key, const KESDictionary&) dies with its entry.
  d.set("copy", *nested);
  KESDictionary* copy = d.getDictionary("copy");
  EXPECT_EQ(countOf(copy), 2);
  nested->set("later", std::int32_t{1});
  EXPECT_FALSE(copy->exists("later"));
  d.remove("copy");
  EXPECT_EQ(copy->release(), 0);
  nested->release();
}

TEST(KESDictionaryRemove, InNestedDictionaryNeverTouchesItsParent) {
  KESDictionary nestedParent;
  nestedParent.set("b", std::int32_t{5});
  auto* nested = new KESDictionary(&nestedParent);
  KESDictionary d;
  d.set("a", nested);
  nested->release();
  EXPECT_EQ(d.getLong("a.b"), 5);  // found in the nested dictionary's parent
  d.remove("a.b");
  EXPECT_EQ(nestedParent.getLong("b"), 5);
  EXPECT_EQ(d.getLong("a.b"), 5);
}

// Regression: a path that comes back to the dictionary it started from (through a value that
// holds that dictionary) looks its last segment up with parent search on, and remove cleared
// what it found there: the parent's entry became a null value, seen by every child. Every
// writer that walks a path changes only the store where the path ends.
TEST(KESDictionaryRemove, ThroughACycleNeverChangesAParent) {
  struct Row {
    const char* name;
    void (*change)(KESDictionary& a, KESDictionary& b);
  };
  const Row rows[] = {
      {"remove through itself", [](KESDictionary& a, KESDictionary&) { a.remove("me.k"); }},
      {"remove through a mutual cycle",
       [](KESDictionary& a, KESDictionary&) { a.remove("b.a.k"); }},
      {"remove from the other side", [](KESDictionary&, KESDictionary& b) { b.remove("a.k"); }},
      {"set through itself", [](KESDictionary& a, KESDictionary&) { a.set("me.k", 9); }},
      {"set through a mutual cycle", [](KESDictionary& a, KESDictionary&) { a.set("b.a.k", 9); }},
      {"update with a dotted key",
       [](KESDictionary& a, KESDictionary&) {
         KESDictionary other;
         other.set("me.k", 9);  // flat in `other`, a path again in `a`
         a.update(other);
       }},
      {"clear", [](KESDictionary& a, KESDictionary&) { a.clear(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KESDictionary parent;
    parent.set("k", 5);
    auto* a = new KESDictionary(&parent);
    auto* b = new KESDictionary(&parent);
    a->set("me", a);
    a->set("b", b);
    b->set("a", a);
    row.change(*a, *b);
    EXPECT_EQ(parent.typeOf("k"), eValueLong);
    EXPECT_EQ(parent.getLong("k"), 5);
    EXPECT_EQ(std::string(parent.marshal()), "k=d5");
    EXPECT_THAT(strings(b->keys()), testing::Not(testing::Contains("k")));
    // Break the cycles before the last references go.
    a->clear();
    b->clear();
    a->release();
    b->release();
  }
}

TEST(KESDictionaryClear, ReleasesEveryHeldDictionary) {
  auto* nested = new KESDictionary;
  KESDictionary d;
  d.set("a", nested);
  d.set("b", nested);
  d.set("x.y", std::int32_t{1});  // a flat dotted key: remove cannot reach it, clear does
  EXPECT_EQ(countOf(nested), 3);
  d.remove("x.y");
  EXPECT_THAT(strings(d.keys()), ElementsAre("a", "b", "x.y"));
  d.clear();
  EXPECT_THAT(strings(d.keys()), IsEmpty());
  EXPECT_EQ(countOf(nested), 1);
  nested->release();
}

// ---- copy, update and assignment -----------------------------------------------------------

TEST(KESDictionaryCopy, SameEntriesSameParentSharedNested) {
  auto* parent = new KESDictionary;
  parent->set("p", std::int32_t{1});
  auto* nested = new KESDictionary;
  auto* source = new KESDictionary(parent);
  source->set("n", nested);
  source->set("s", "text");
  source->set("l", list({"a"}));
  EXPECT_EQ(countOf(parent), 2);

  auto* copy = new KESDictionary(*source);
  EXPECT_EQ(countOf(copy), 1);
  EXPECT_EQ(countOf(parent), 3);
  EXPECT_EQ(countOf(nested), 3);
  EXPECT_THAT(strings(copy->keys()), ElementsAre("n", "s", "l"));
  EXPECT_EQ(std::string(copy->marshal()), std::string(source->marshal()));
  EXPECT_EQ(copy->getLong("p"), 1);
  nested->set("shared", true);
  EXPECT_TRUE(copy->getBool("n.shared"));
  source->set("s", "changed");
  EXPECT_EQ(std::string(copy->getString("s")), "text");

  copy->release();
  source->release();
  EXPECT_EQ(countOf(parent), 1);
  EXPECT_EQ(countOf(nested), 1);
  parent->release();
  nested->release();
}

TEST(KESDictionaryCopy, FlatDottedKeyIsReadAsAPathAgain) {
  auto* target = new KESDictionary;
  OpenDictionary source;
  source.set("a", "a string for now");
  source.set("a.b", std::int32_t{1});                 // stored flat: "a" holds no dictionary
  source._internalGetValue("a", false)->set(target);  // "a" keeps its place before "a.b"
  EXPECT_THAT(strings(source.keys()), ElementsAre("a", "a.b"));

  const KESDictionary copy(source);
  EXPECT_THAT(strings(copy.keys()), ElementsAre("a"));
  EXPECT_EQ(target->getLong("b"), 1);  // the copy stored it through the shared dictionary

  KESDictionary updated;
  target->remove("b");
  updated.update(source);
  EXPECT_THAT(strings(updated.keys()), ElementsAre("a"));
  EXPECT_EQ(target->getLong("b"), 1);
  target->release();
}

// A flat dotted key of the source can lead, in the target, back into the source itself: the
// entry is then stored in the source while its entries are being copied. Walking the source's
// store in place skipped the entries after it once the insert compacted the store.
TEST(KESDictionaryUpdate, StoringIntoTheSourceMidwaySkipsNothing) {
  for (int later = 0; later < 64; ++later) {
    SCOPED_TRACE(later);
    KESDictionary holder;
    auto* source = new KESDictionary(&holder);
    for (int i = 0; i < 40; ++i) source->set(TStr("x") + TStr::number(i), i);
    for (int i = 0; i < 39; ++i) source->remove(TStr("x") + TStr::number(i));
    source->set("s.k", std::int32_t{1});  // flat: neither source nor its parent has "s" yet
    for (int i = 0; i < later; ++i) source->set(TStr("y") + TStr::number(i), i);
    EXPECT_THAT(strings(source->keys()), testing::Contains("s.k"));
    holder.set("s", source);  // now, through the parent chain, "s.k" leads into source

    KESDictionary target;
    target.set("s", source);
    target.update(*source);
    const KESDictionary copy(*source);  // same parent: "s.k" leads into source again
    for (const KESDictionary* d : {static_cast<const KESDictionary*>(&target), &copy}) {
      int missing = 0;
      for (int i = 0; i < later; ++i) {
        if (!d->exists(TStr("y") + TStr::number(i))) ++missing;
      }
      EXPECT_EQ(missing, 0);
      EXPECT_TRUE(d->exists("x39"));
    }
    EXPECT_EQ(source->getLong("k"), 1);
    source->release();
  }
}

TEST(KESDictionaryUpdate, AddsReplacesKeepsAndSharesNested) {
  auto* nested = new KESDictionary;
  KESDictionary otherParent;
  otherParent.set("fromParent", std::int32_t{1});
  KESDictionary other(&otherParent);
  other.set("b", std::int32_t{20});
  other.set("c", nested);
  KESDictionary d;
  d.set("a", std::int32_t{1});
  d.set("b", std::int32_t{2});
  d.update(other);
  EXPECT_THAT(strings(d.keys()), ElementsAre("a", "b", "c"));
  EXPECT_EQ(d.getLong("b"), 20);
  EXPECT_FALSE(d.exists("fromParent"));
  EXPECT_EQ(countOf(nested), 3);
  nested->set("x", std::int32_t{1});
  EXPECT_EQ(d.getLong("c.x"), 1);
  nested->release();
}

TEST(KESDictionaryUpdate, FromItselfChangesNothing) {
  auto* nested = new KESDictionary;
  KESDictionary d;
  d.set("a", std::int32_t{1});
  d.set("n", nested);
  d.set("b", "x");
  const std::string before = std::string(d.marshal());
  const KESDictionary& alias = d;
  d.update(alias);
  EXPECT_EQ(std::string(d.marshal()), before);
  EXPECT_THAT(strings(d.keys()), ElementsAre("a", "n", "b"));
  EXPECT_EQ(countOf(nested), 2);
  d = alias;
  EXPECT_EQ(std::string(d.marshal()), before);
  EXPECT_EQ(countOf(nested), 2);
  nested->release();
}

TEST(KESDictionaryAssign, TakesEntriesAndParentKeepsOwnCount) {
  auto* oldParent = new KESDictionary;
  oldParent->set("old", std::int32_t{1});
  auto* newParent = new KESDictionary;
  newParent->set("new", std::int32_t{2});
  auto* nested = new KESDictionary;
  KESDictionary source(newParent);
  source.set("n", nested);
  source.set("k", std::int32_t{3});
  auto* target = new KESDictionary(oldParent);
  target->set("gone", true);
  target->retain();

  *target = source;
  EXPECT_EQ(countOf(target), 2);
  EXPECT_THAT(strings(target->keys()), ElementsAre("n", "k"));
  EXPECT_FALSE(target->exists("old"));
  EXPECT_EQ(target->getLong("new"), 2);
  EXPECT_EQ(countOf(oldParent), 1);
  EXPECT_EQ(countOf(newParent), 3);
  EXPECT_EQ(countOf(nested), 3);

  target->release();
  target->release();
  EXPECT_EQ(countOf(newParent), 2);
  oldParent->release();
  newParent->release();
  nested->release();
}

// operator= and update where the argument lives only inside the target: the argument is
// kept alive for the whole call. Read literally (release the parent, clear, then copy), these
// read freed memory; AddressSanitizer reports it.
TEST(KESDictionaryAssign, FromANestedValueHeldOnlyByTheTarget) {
  KESDictionary d;
  auto* inner = new KESDictionary;
  inner->set("inner", std::int32_t{1});
  inner->set("n", std::int32_t{2});
  d.set("n", inner);
  KESDictionary* const borrowed = inner;
  inner->release();  // d's entry is the only holder

  d = *borrowed;
  EXPECT_THAT(strings(d.keys()), ElementsAre("inner", "n"));
  EXPECT_EQ(d.getLong("inner"), 1);
  EXPECT_EQ(d.getLong("n"), 2);
}

TEST(KESDictionaryUpdate, FromANestedValueHeldOnlyByTheTarget) {
  KESDictionary d;
  auto* inner = new KESDictionary;
  inner->set("n", std::int32_t{2});  // replacing "n" in d drops the last reference to inner
  inner->set("after", std::int32_t{3});
  d.set("n", inner);
  KESDictionary* const borrowed = inner;
  inner->release();

  d.update(*borrowed);
  EXPECT_EQ(d.getLong("n"), 2);
  EXPECT_EQ(d.getLong("after"), 3);
  EXPECT_THAT(strings(d.keys()), ElementsAre("n", "after"));
}

TEST(KESDictionaryAssign, FromTheParentHeldOnlyByTheTarget) {
  auto* grandparent = new KESDictionary;
  grandparent->set("g", std::int32_t{7});
  auto* parent = new KESDictionary(grandparent);
  grandparent->release();  // parent holds it
  parent->set("p", std::int32_t{1});
  KESDictionary d(parent);
  KESDictionary* const borrowed = parent;
  parent->release();  // d holds the only reference

  d = *borrowed;  // d gives up its parent first: the argument must outlive that
  EXPECT_THAT(strings(d.keys()), ElementsAre("p"));
  EXPECT_EQ(d.getLong("g"), 7);  // the parent's parent is now d's parent
}

TEST(KESDictionaryUpdate, FromTheParentHeldOnlyByTheTarget) {
  auto* parent = new KESDictionary;
  parent->set("p", std::int32_t{1});
  KESDictionary d(parent);
  KESDictionary* const borrowed = parent;
  parent->release();
  d.update(*borrowed);
  EXPECT_THAT(strings(d.keys()), ElementsAre("p"));
  EXPECT_EQ(countOf(borrowed), 1);
}

// A dictionary never becomes its own ancestor, so a miss always ends.
TEST(KESDictionaryAssign, ParentWhoseChainLeadsBackIsNotTaken) {
  auto* d1 = new KESDictionary;
  d1->set("one", std::int32_t{1});
  auto* d2 = new KESDictionary(d1);
  d2->set("two", std::int32_t{2});
  auto* d3 = new KESDictionary(d2);

  *d1 = *d2;
  EXPECT_THAT(strings(d1->keys()), ElementsAre("two"));
  EXPECT_FALSE(d1->exists("missing"));
  EXPECT_EQ(d1->getLong("missing"), 0);
  EXPECT_TRUE(d1->getValue("missing").isNull());
  EXPECT_EQ(d2->getLong("missing"), 0);
  EXPECT_EQ(d3->getLong("two"), 2);

  *d1 = *d3;  // through two links
  EXPECT_EQ(d1->getLong("missing"), 0);
  EXPECT_EQ(d3->getLong("missing"), 0);

  // The count d1 held on its old parent chain is balanced: releasing in any order frees all.
  d3->release();
  d2->release();
  EXPECT_EQ(d1->release(), 0);
}

// Releasing the head of a long chain, nested or by parents, frees every link without one
// destructor frame per link (a recursive release overflows the stack here).
TEST(KESDictionaryRelease, LongChainsAreFreedWithoutRecursion) {
  constexpr int kLinks = 100000;
  auto* head = new KESDictionary;
  KESDictionary* current = head;
  for (int i = 1; i < kLinks; ++i) {
    auto* next = new KESDictionary;
    current->set("next", next);
    next->release();
    current = next;
  }
  EXPECT_EQ(head->release(), 0);

  KESDictionary* leaf = new KESDictionary;
  leaf->set("root", true);
  for (int i = 1; i < kLinks; ++i) {
    auto* child = new KESDictionary(leaf);
    leaf->release();
    leaf = child;
  }
  EXPECT_TRUE(leaf->getBool("root"));  // a miss walks the whole chain
  EXPECT_FALSE(leaf->exists("missing"));
  EXPECT_EQ(leaf->release(), 0);
}

}  // namespace

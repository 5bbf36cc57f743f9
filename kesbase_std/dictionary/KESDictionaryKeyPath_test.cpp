// SPDX-License-Identifier: MIT
// Key paths: resolve and _internalGetValue directly, and the set/get/remove rules they give.
#include "kesbase_std/dictionary/KESDictionary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kesbase_std/dictionary/internal/KeyBytes.h"
#include "tests/support/DictionaryTestSupport.h"

namespace {

using kesbase_test::countOf;
using kesbase_test::strings;
using testing::ElementsAre;
using testing::IsEmpty;

class PathDictionary : public KESDictionary {
 public:
  using KESDictionary::_internalGetValue;
  using KESDictionary::KESDictionary;
  using KESDictionary::resolve;
};

// root (parent: up)
//   a   -> dA (parent: dAParent, which has pb=2)
//            b=1, c -> dC { d -> dD { x=3 } }, "" -> dEmptyInA { z=5 }, n=9 (long)
//   s   = "str"
//   ""  -> dEmpty { e=4 }
//   nul -> a dictionary value holding null
// up: pk=6, pa -> dUp { q=7 }
class KESDictionaryPath : public testing::Test {
 protected:
  KESDictionaryPath() : root(&up) {
    dUp->set("q", std::int32_t{7});
    up.set("pk", std::int32_t{6});
    up.set("pa", dUp);
    dAParent.set("pb", std::int32_t{2});
    dD->set("x", std::int32_t{3});
    dC->set("d", dD);
    dEmptyInA->set("z", std::int32_t{5});
    dA->set("b", std::int32_t{1});
    dA->set("c", dC);
    dA->set("", dEmptyInA);
    dA->set("n", std::int32_t{9});
    dEmpty->set("e", std::int32_t{4});
    root.set("a", dA);
    root.set("s", "str");
    root.set("", dEmpty);
    root.set("nul", static_cast<KESDictionary*>(nullptr));
  }
  ~KESDictionaryPath() override {
    for (KESDictionary* d : {dUp, dA, dC, dD, dEmpty, dEmptyInA}) d->release();
  }

  KESDictionary up;
  KESDictionary dAParent;
  KESDictionary* dUp = new KESDictionary;
  KESDictionary* dA = new KESDictionary(&dAParent);
  KESDictionary* dC = new KESDictionary;
  KESDictionary* dD = new KESDictionary;
  KESDictionary* dEmpty = new KESDictionary;
  KESDictionary* dEmptyInA = new KESDictionary;
  PathDictionary root;
};

TEST_F(KESDictionaryPath, ResolveTable) {
  struct Row {
    const char* key;
    bool searchParents;
    const KESDictionary* holder;  // null: no place
    const char* keyAfter;
    std::string valueText;  // empty: no value
  };
  const std::string dAText = std::string(KESValue(dA).marshal());
  const std::string dEmptyText = std::string(KESValue(dEmpty).marshal());
  const Row rows[] = {
      {"", false, nullptr, "", ""},
      {"s", false, &root, "s", "hstr"},
      {"pk", false, nullptr, "pk", ""},
      {"pk", true, &root, "pk", "d6"},
      {"missing", true, nullptr, "missing", ""},
      {"a.b", false, dA, "b", "d1"},
      {"a.pb", false, dA, "pb", "d2"},
      {"a.nothing", false, dA, "nothing", ""},
      {"a.nothing.c", false, nullptr, "a.nothing.c", ""},
      {"a.b.c", false, nullptr, "a.b.c", ""},
      {"s.x", false, nullptr, "s.x", ""},
      {"missing.x", true, nullptr, "missing.x", ""},
      {"nul.x", false, nullptr, "nul.x", ""},
      {"a.", false, &root, "a", dAText},
      {"missing.", false, nullptr, "missing.", ""},
      {".e", false, dEmpty, "e", "d4"},
      {".", false, &root, "", dEmptyText},
      {"a..z", false, dEmptyInA, "z", "d5"},
      {"a.c.d.x", false, dD, "x", "d3"},
      {"a.c.d.y", false, dD, "y", ""},
      {"a.c.d.x.", false, dD, "x", "d3"},
      {"pa.q", false, nullptr, "pa.q", ""},
      {"pa.q", true, dUp, "q", "d7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + (row.searchParents ? " (parents)" : ""));
    TStr key(row.key);
    KESValue* value = reinterpret_cast<KESValue*>(&key);  // must be overwritten
    EXPECT_EQ(root.resolve(key, &value, row.searchParents), row.holder);
    EXPECT_EQ(std::string(key), row.keyAfter);
    if (row.valueText.empty()) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(std::string(value->marshal()), row.valueText);
    }
    // A value of this dictionary, or of its parents, is the stored one itself.
    if (row.holder == &root) {
      EXPECT_EQ(value, root._internalGetValue(key, true));
    }
    TStr again(row.key);
    EXPECT_EQ(root.resolve(again, nullptr, row.searchParents), row.holder);
    EXPECT_EQ(std::string(again), row.keyAfter);
  }
}

TEST_F(KESDictionaryPath, InternalGetValueNeverSplitsTheKey) {
  EXPECT_EQ(root._internalGetValue("a.b", true), nullptr);
  EXPECT_EQ(root._internalGetValue("pk", false), nullptr);
  ASSERT_NE(root._internalGetValue("pk", true), nullptr);
  EXPECT_EQ(root._internalGetValue("pk", true)->asLong(), 6);
  ASSERT_NE(root._internalGetValue("", false), nullptr);
  EXPECT_EQ(root._internalGetValue("", false)->asDictionary(), dEmpty);
  root.set("x.y", std::int32_t{8});  // x is missing: stored flat
  ASSERT_NE(root._internalGetValue("x.y", false), nullptr);
  EXPECT_EQ(root._internalGetValue("x.y", false)->asLong(), 8);
}

TEST_F(KESDictionaryPath, GettersFollowPathsOfOneTwoAndThreeLevels) {
  struct Row {
    const char* key;
    std::int32_t expected;
  };
  const Row rows[] = {
      {"a.b", 1}, {"a.pb", 2},      {"a.c.d.x", 3}, {".e", 4},      {"a..z", 5},
      {"pk", 6},  {"pa.q", 7},      {"a.n", 9},     {"a.c.d.y", 0}, {"a.", 0},
      {"s.x", 0}, {"missing.x", 0}, {"nul.x", 0},   {"a.b.c", 0},   {"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(root.getLong(row.key), row.expected);
    EXPECT_EQ(root.exists(row.key), row.expected != 0 || std::string(row.key) == "a.");
  }
  // "a." is "a" when it is found.
  EXPECT_EQ(root.typeOf("a."), eValueDictionary);
  KESDictionary* a = root.getDictionary("a.");
  EXPECT_EQ(a, dA);
  a->release();
  EXPECT_EQ(root.typeOf("a.c.d.x"), eValueLong);
  EXPECT_EQ(root.typeOf("pa.q"), eValueEmpty);  // typeOf never asks the parent
}

// The getters walk a short path (up to 14 bytes, held inline) from the key's words, each
// segment cut from them at every offset; every other path takes the general walk. Both must
// give what getValue, the general walk, gives: segments of every length and start, keys of 14
// bytes (inline) and 15 or 16 (held on the heap), a segment the own store lacks but a parent has.
TEST(KESDictionaryShortPath, EverySegmentCutFromTheWordsFindsWhatTheGeneralWalkFinds) {
  KESDictionary parent;
  parent.set("inherited", std::int32_t{77});
  auto* inner = new KESDictionary(&parent);
  auto* middle = new KESDictionary;
  KESDictionary root;
  std::int32_t next = 1;
  std::vector<std::string> keys;
  for (const char* leaf :
       {"x", "xy", "xyz", "wxyz", "vwxyz", "tuvwxyz", "stuvwxyz", "rstuvwxyz", "qrstuvwxyzab"}) {
    inner->set(leaf, next++);
  }
  middle->set("m", inner);
  middle->set("middle7", inner);
  middle->set("number", std::int32_t{5});
  root.set("r", middle);
  root.set("root1234", middle);
  for (const char* first : {"r", "root1234"}) {
    for (const char* second : {"m", "middle7"}) {
      for (const char* leaf : {"x", "xy", "xyz", "wxyz", "vwxyz", "tuvwxyz", "stuvwxyz",
                               "rstuvwxyz", "qrstuvwxyzab", "inherited", "absent"}) {
        keys.push_back(std::string(first) + "." + second + "." + leaf);
      }
    }
    keys.push_back(std::string(first) + ".number");
    keys.push_back(std::string(first) + ".number.x");
    keys.push_back(std::string(first) + ".absent.x");
  }
  for (const std::string& key : keys) {
    SCOPED_TRACE(key + " (" + std::to_string(key.size()) + " bytes)");
    const KESValue general = root.getValue(TStr(key.c_str()));
    EXPECT_EQ(root.getLong(TStr(key.c_str())), general.asLong());
    EXPECT_EQ(root.exists(TStr(key.c_str())), general.type() != eValueNull);
    EXPECT_EQ(std::string(root.getString(TStr(key.c_str()))), std::string(general.asString()));
  }
  EXPECT_EQ(root.getLong("r.m.qrstuvwxyzab"), 9) << "a 16-byte path, held on the heap";
  EXPECT_EQ(root.getLong("r.m.rstuvwxyz"), 8) << "a 13-byte path, held inline";
  EXPECT_EQ(root.getLong("r.m.inherited"), 77) << "the last segment from the holder's parent";
  middle->release();
  inner->release();
}

TEST_F(KESDictionaryPath, SetThroughThreeLevelsChangesTheDictionaryEveryHolderSees) {
  KESDictionary otherHolder;
  otherHolder.set("d", dD);
  root.set("a.c.d.x", std::int32_t{30});
  root.set("a.c.d.new", "n");
  EXPECT_EQ(otherHolder.getLong("d.x"), 30);
  EXPECT_EQ(std::string(otherHolder.getString("d.new")), "n");
  EXPECT_THAT(strings(dD->keys()), ElementsAre("x", "new"));
  root.set("a.b", 10);
  root.set("a.c.e", 11);
  EXPECT_EQ(dA->getLong("b"), 10);
  EXPECT_EQ(dC->getLong("e"), 11);
  EXPECT_THAT(strings(root.keys()), ElementsAre("a", "s", "", "nul"));
  // The last segment found in the nested dictionary's parent only: stored in the nested one.
  root.set("a.pb", std::int32_t{20});
  EXPECT_EQ(dA->getLong("pb"), 20);
  EXPECT_EQ(dAParent.getLong("pb"), 2);
  // Through the parent chain, and through the empty-key segments.
  root.set("pa.q", std::int32_t{70});
  EXPECT_EQ(dUp->getLong("q"), 70);
  root.set(".e", std::int32_t{40});
  root.set("a..z", std::int32_t{50});
  EXPECT_EQ(dEmpty->getLong("e"), 40);
  EXPECT_EQ(dEmptyInA->getLong("z"), 50);
  root.set("a.", std::int32_t{1});  // "a." is "a": replaced, listed once
  EXPECT_EQ(root.typeOf("a"), eValueLong);
  EXPECT_THAT(strings(root.keys()), ElementsAre("s", "", "nul", "a"));
}

TEST_F(KESDictionaryPath, UnresolvedPathsAreStoredFlatUnderTheWholeKey) {
  const char* keys[] = {"missing.x", "s.x", "a.b.c", "a.nothing.c", "nul.x", "missing.", "..x"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    root.set(key, std::int32_t{12});
    const TList<TStr> own = root.keys();
    EXPECT_EQ(std::string(own.at(own.count() - 1)), key);
    EXPECT_FALSE(root.exists(key));
    EXPECT_TRUE(root.getString(key).isNull());
    EXPECT_EQ(root.getLong(key), 0);
    EXPECT_EQ(root.typeOf(key), eValueEmpty);
    root.remove(key);  // read as a path: does not reach the flat entry
    EXPECT_EQ(root.keys().count(), own.count());
    // Setting it again replaces the flat entry: the key is listed once.
    root.set(key, std::int32_t{13});
    EXPECT_EQ(root.keys().count(), own.count());
    ASSERT_NE(root._internalGetValue(key, false), nullptr);
    EXPECT_EQ(root._internalGetValue(key, false)->asLong(), 13);
  }
  EXPECT_THAT(strings(dA->keys()), ElementsAre("b", "c", "", "n"));
  root.clear();
  EXPECT_THAT(strings(root.keys()), IsEmpty());
}

TEST(KESDictionaryEmptyKey, StoredButNeverFoundByGetters) {
  KESDictionary d;
  d.set("", std::int32_t{1});
  d.set("", std::int32_t{2});
  EXPECT_THAT(strings(d.keys()), ElementsAre(""));
  EXPECT_FALSE(d.exists(""));
  EXPECT_EQ(d.getLong(""), 0);
  EXPECT_EQ(d.typeOf(""), eValueEmpty);
  EXPECT_EQ(d.getLong("."), 2);  // one dot is one empty segment
  d.remove("");
  EXPECT_THAT(strings(d.keys()), ElementsAre(""));
  d.remove(".");
  EXPECT_THAT(strings(d.keys()), IsEmpty());
}

TEST(KESDictionaryPathReference, StoringAndGettingThroughPathsCounts) {
  auto* leaf = new KESDictionary;
  auto* middle = new KESDictionary;
  KESDictionary root;
  root.set("m", middle);
  root.set("m.leaf", leaf);
  EXPECT_EQ(countOf(leaf), 2);
  KESDictionary* got = root.getDictionary("m.leaf");
  EXPECT_EQ(got, leaf);
  EXPECT_EQ(countOf(leaf), 3);
  got->release();
  root.remove("m.leaf");
  EXPECT_EQ(countOf(leaf), 1);
  EXPECT_THAT(strings(middle->keys()), IsEmpty());
  leaf->release();
  middle->release();
}

}  // namespace

namespace {

// Every overload stores through a path into the nested dictionary, with its own kind there.
TEST(KESDictionaryPathSet, EveryOverloadStoresInTheNestedDictionary) {
  KESDictionary root;
  auto* nested = new KESDictionary;
  root.set("a", nested);
  nested->release();
  KESDictionary other;
  auto* shared = new KESDictionary;
  int pointee = 0;
  TList<TStr> list;
  list.push("x");

  root.set("a.empty");
  root.set("a.flag", true);
  root.set("a.value", KESValue(std::int32_t{8}));
  root.set("a.pointer", static_cast<void*>(&pointee));
  root.set("a.text", TStr("t"));
  root.set("a.list", list);
  root.set("a.chars", "c");
  root.set("a.number", std::int32_t{5});
  root.set("a.real", 2.5);
  root.set("a.dict", shared);
  root.set("a.copy", other);
  shared->release();

  const struct {
    const char* key;
    eValueType kind;
  } rows[] = {{"empty", eValueEmpty},     {"flag", eValueBool},      {"value", eValueLong},
              {"pointer", eValuePointer}, {"text", eValueString},    {"list", eValueStringList},
              {"chars", eValueString},    {"number", eValueLong},    {"real", eValueDouble},
              {"dict", eValueDictionary}, {"copy", eValueDictionary}};
  KESDictionary* a = root.getDictionary("a");
  ASSERT_NE(a, nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(a->exists(row.key));
    EXPECT_EQ(a->typeOf(row.key), row.kind);
    EXPECT_EQ(root.typeOf(TStr("a.") + row.key), row.kind);
  }
  EXPECT_THAT(strings(root.keys()), ElementsAre("a")) << "nothing stored flat";
  EXPECT_TRUE(a->getBool("flag"));
  EXPECT_EQ(a->getPointer("pointer"), &pointee);
  EXPECT_EQ(a->getDouble("real"), 2.5);
  EXPECT_EQ(a->getStringList("list").count(), 1);
  a->release();
}

}  // namespace

// The key compare of every lookup: word loads for short keys must see every byte and never read
// outside either text (the bytes sit in a block of exactly their size, for the address checker).
TEST(KESDictionaryKeyCompare, SeesEveryByteOfEveryLengthAndStaysInside) {
  for (std::size_t n = 0; n <= 20; ++n) {
    SCOPED_TRACE(n);
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i);
    const TStr stored(text.data(), n);
    std::vector<char> probe(text.begin(), text.end());
    const char* bytes = probe.empty() ? "" : probe.data();
    EXPECT_TRUE(kesbase_dictionary::sameKeyBytes(stored, bytes, n));
    for (std::size_t at = 0; at < n; ++at) {
      probe[at] = '.';
      EXPECT_FALSE(kesbase_dictionary::sameKeyBytes(stored, probe.data(), n)) << "byte " << at;
      probe[at] = text[at];
    }
    if (n > 0) {
      EXPECT_FALSE(kesbase_dictionary::sameKeyBytes(stored, bytes, n - 1));
    }
  }
}

// Whether a key is one segment: the word test must find a dot at every position of every short
// length and never see one in bytes that only look alike (neighbours of '.', its high-bit twin).
TEST(KESDictionaryKeyCompare, FindsADotAtEveryPositionAndNoFalseOne) {
  for (std::size_t n = 0; n <= 20; ++n) {
    SCOPED_TRACE(n);
    for (const char filler : {'a', '-', '/', '\xae', '\0', '\xff'}) {
      std::vector<char> key(n, filler);
      EXPECT_FALSE(kesbase_dictionary::hasDot(key.data(), n)) << int(filler);
      for (std::size_t at = 0; at < n; ++at) {
        key[at] = '.';
        EXPECT_TRUE(kesbase_dictionary::hasDot(key.data(), n)) << "dot at " << at;
        key[at] = filler;
      }
    }
  }
}

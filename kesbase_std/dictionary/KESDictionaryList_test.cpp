// SPDX-License-Identifier: MIT
#include "kesbase_std/dictionary/KESDictionaryList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "tests/support/DictionaryTestSupport.h"

namespace {

using kesbase_test::countOf;
using kesbase_test::strings;
using testing::ElementsAre;
using testing::IsEmpty;

// A dictionary that answers for the keys it is given, with a value of its own choosing, and
// records every question.
class Scripted : public KESDictionaryBase {
 public:
  // Inside the initializers the parenthesized names are the parameters, which hide the members of
  // the same name, so each argument is moved into its own member.
  Scripted(std::vector<std::string> answers, KESValue value)
      : answers(std::move(answers)), value(std::move(value)) {}

  void clear() override {}
  void set(const TStr&, const TStr&) override {}
  // Differs from the scripted value, so a search that read through get() instead of getValue()
  // would show up as the text "got".
  TStr get(const TStr&) const override { return TStr("got"); }
  bool contains(const TStr& key) const override {
    // Logged before the match is tried, so a dictionary that was asked and said no is recorded
    // too.
    asked.push_back("contains " + std::string(key));
    for (const std::string& a : answers) {
      if (a == std::string(key)) return true;
    }
    return false;
  }
  TList<TStr> keys() const override { return TList<TStr>(); }
  TList<TStr> values() const override { return TList<TStr>(); }
  // Answers for a key outside `answers` as well; only contains() decides whether this dictionary
  // is chosen.
  KESValue getValue(const TStr& key) const override {
    asked.push_back("getValue " + std::string(key));
    return value;
  }

  // Questions in the order they came; mutable because the const overrides add to it.
  mutable std::vector<std::string> asked;

 private:
  std::vector<std::string> answers;
  KESValue value;
};

TEST(KESDictionaryListSearch, EmptyListGivesNullAndClearsFound) {
  KESDictionaryList list;
  // A non-null start value, never dereferenced: the null seen below can then only have been
  // written by search().
  KESDictionaryBase* found = reinterpret_cast<KESDictionaryBase*>(&list);
  EXPECT_TRUE(list.search("k", &found).isNull());
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(list.search("k", nullptr).isNull());
}

TEST(KESDictionaryListSearch, FirstThatContainsAnswersAndLaterOnesAreNotAsked) {
  auto* first = new Scripted({"a"}, KESValue("first"));
  auto* second = new Scripted({"a", "b"}, KESValue("second"));
  // Contains "n" but holds a null value, which shows that search() goes by contains() and does not
  // pass over a null answer.
  auto* nullAnswer = new Scripted({"n"}, KESValue());
  auto* third = new Scripted({"a", "b", "n", "c"}, KESValue("third"));
  KESDictionaryList list;
  for (Scripted* d : {first, second, nullAnswer, third}) {
    list.append(d);
    // Gives up the creation reference, so the list alone keeps the dictionary alive; the raw
    // pointers stay usable as long as `list` exists.
    d->release();
  }
  struct Row {
    const char* key;
    KESDictionaryBase* found;
    const char* text;  // nullptr: a null value
  };
  const Row rows[] = {
      {"a", first, "first"},      {"b", second, "second"},
      {"n", nullAnswer, nullptr},  // the null value answers; later ones are not asked
      {"c", third, "third"},      {"z", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // The dictionaries are shared by all rows, so the questions of the row before must go first.
    for (Scripted* d : {first, second, nullAnswer, third}) d->asked.clear();
    KESDictionaryBase* found = nullptr;
    const KESValue v = list.search(row.key, &found);
    EXPECT_EQ(found, row.found);
    if (row.text == nullptr) {
      EXPECT_TRUE(v.isNull());
    } else {
      EXPECT_EQ(std::string(v.asString()), row.text);
    }
    // Follows the walk of search(): true until the dictionary that answers has been passed. For
    // "b", `first` expects only "contains b", `second` expects "contains b" then "getValue b", and
    // the other two expect nothing. For "z" no dictionary matches, so all four expect just the
    // contains question.
    bool reached = true;
    for (Scripted* d : {first, second, nullAnswer, third}) {
      std::vector<std::string> expected;
      if (reached) expected.push_back(std::string("contains ") + row.key);
      if (d == row.found) {
        expected.push_back(std::string("getValue ") + row.key);
        reached = false;
      }
      EXPECT_EQ(d->asked, expected);
    }
    // Without `found` the answer is the same.
    EXPECT_TRUE(list.search(row.key, nullptr) == v);
  }
}

TEST(KESDictionaryListSearch, ReadsKESDictionaryPathsAndParents) {
  // On the stack and declared before the list, so it is destroyed after it: the list's destructor
  // drops the last reference to `d`, whose parent this is.
  KESDictionary parent;
  parent.set("inherited", std::int32_t{1});
  auto* d = new KESDictionary(&parent);
  d->set("n.x", std::int32_t{2});  // flat: not found as a path
  auto* later = new KESDictionary;
  later->set("n.x", std::int32_t{3});
  later->set("only", std::int32_t{4});
  KESDictionaryList list;
  list.append(d);
  list.append(later);
  KESDictionaryBase* found = nullptr;
  EXPECT_EQ(list.search("inherited", &found).asLong(), 1);
  EXPECT_EQ(found, d);
  EXPECT_EQ(list.search("only", &found).asLong(), 4);
  EXPECT_EQ(found, later);
  // Both dictionaries store the flat key, yet neither contains it as a path, so the search runs
  // off the end and `found`, still `later` from the search before, is set to null.
  EXPECT_TRUE(list.search("n.x", &found).isNull());
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(std::string((*d)["inherited"]), std::string(d->get("inherited")));
  d->release();
  later->release();
}

TEST(KESDictionaryListReference, AppendCopyAndDestroy) {
  auto* a = new KESDictionary;
  auto* b = new KESDictionary;
  {
    KESDictionaryList list;
    list.append(a);
    list.append(a);
    list.append(b);
    // One reference from creation and one for each of the two appearances.
    EXPECT_EQ(countOf(a), 3);
    EXPECT_EQ(countOf(b), 2);
    {
      const KESDictionaryList copy(list);
      // The copy takes one more reference per appearance: 3 + 2 for `a`, 2 + 1 for `b`.
      EXPECT_EQ(countOf(a), 5);
      EXPECT_EQ(countOf(b), 3);
      EXPECT_EQ(countOf(const_cast<KESDictionaryList*>(&copy)), 1);  // its own count
    }
    EXPECT_EQ(countOf(a), 3);
    EXPECT_EQ(countOf(b), 2);
    b->release();  // the list holds b alone now
    // The list's destructor deletes `b` at the end of this block, so only `a` may be touched after
    // it.
    EXPECT_EQ(countOf(b), 1);
  }
  EXPECT_EQ(countOf(a), 1);
  a->release();
}

TEST(KESDictionaryListReference, ConstructionFromAListRetainsEachAppearance) {
  auto* a = new KESDictionary;
  auto* b = new KESDictionary;
  TList<KESDictionaryBase*> plain;
  plain.push(a);
  plain.push(b);
  plain.push(a);
  {
    const KESDictionaryList list(plain);
    // Creation plus two appearances in `list`; the plain list holds bare pointers and adds nothing
    // to the counts.
    EXPECT_EQ(countOf(a), 3);
    EXPECT_EQ(countOf(b), 2);
  }
  EXPECT_EQ(countOf(a), 1);
  EXPECT_EQ(countOf(b), 1);
  a->release();
  b->release();
}

TEST(KESDictionaryListReference, AssignmentFollowsOverlappingContents) {
  auto* a = new KESDictionary;
  auto* b = new KESDictionary;
  auto* c = new KESDictionary;
  a->set("k", "a");
  b->set("k", "b");
  c->set("k", "c");
  KESDictionaryList list;
  list.append(a);
  list.append(b);
  KESDictionaryList other;
  other.append(b);
  other.append(c);
  other.append(b);
  b->release();  // held by the two lists only
  c->release();

  // Before this, `a` counts 2 (creation and `list`), `b` 3 (one in `list`, two in `other`) and `c`
  // 1. The assignment adds two to `b` and one to `c`, then takes one each from `a` and `b`, giving
  // 1, 4 and 2.
  list = other;
  EXPECT_EQ(countOf(a), 1);
  EXPECT_EQ(countOf(b), 4);
  EXPECT_EQ(countOf(c), 2);
  EXPECT_EQ(std::string(list.search("k", nullptr).asString()), "b");

  // Self-assignment, both forms: contents and counts stay.
  const KESDictionaryList& alias = list;
  // The same object on both sides is caught by address, so no reference is taken or given up.
  list = alias;
  EXPECT_EQ(countOf(b), 4);
  EXPECT_EQ(countOf(c), 2);

  // From a plain list holding dictionaries that only this list keeps alive.
  TList<KESDictionaryBase*> plain;
  plain.push(c);
  plain.push(a);
  list = plain;
  // Only the two appearances in `other` remain; `c` gained one and lost one, and `a` is held by
  // the test and by `list`.
  EXPECT_EQ(countOf(b), 2);
  EXPECT_EQ(countOf(c), 2);
  EXPECT_EQ(countOf(a), 2);
  EXPECT_EQ(std::string(list.search("k", nullptr).asString()), "c");

  other = TList<KESDictionaryBase*>();
  EXPECT_EQ(countOf(c), 1);  // b was deleted with its last holder
  a->release();
}

// New references are taken before old ones are given up: a dictionary only this list holds,
// and that is in the new contents too, lives on.
TEST(KESDictionaryListReference, DictionaryOnlyThisListHoldsSurvivesReassignment) {
  auto* d = new KESDictionary;
  d->set("k", std::int32_t{1});
  KESDictionaryList list;
  list.append(d);
  d->release();
  TList<KESDictionaryBase*> same;
  same.push(d);
  // The count goes from 1 to 2 and back to 1. Were the old reference given up first, it would
  // reach 0 and delete `d` while `same` still pointed to it.
  list = same;
  EXPECT_EQ(countOf(d), 1);
  EXPECT_EQ(list.search("k", nullptr).asLong(), 1);
  const KESDictionaryList copy(list);
  list = copy;
  // One reference from `copy` and one from `list`; the assignment passed through 3.
  EXPECT_EQ(countOf(d), 2);
  EXPECT_EQ(list.search("k", nullptr).asLong(), 1);
}

TEST(KESDictionaryListReference, NullIsSkipped) {
  auto* a = new KESDictionary;
  a->set("k", std::int32_t{1});
  KESDictionaryList list;
  list.append(nullptr);
  // search() calls contains() on each element without a null check, so a stored null would be
  // dereferenced here.
  EXPECT_TRUE(list.search("k", nullptr).isNull());
  TList<KESDictionaryBase*> plain;
  plain.push(nullptr);
  plain.push(a);
  plain.push(nullptr);
  KESDictionaryList fromPlain(plain);
  EXPECT_EQ(countOf(a), 2);
  KESDictionaryBase* found = nullptr;
  EXPECT_EQ(fromPlain.search("k", &found).asLong(), 1);
  EXPECT_EQ(found, a);
  // A miss walks the whole list, and so would also reach the null at the end of `plain` had it
  // been kept.
  EXPECT_TRUE(fromPlain.search("missing", &found).isNull());
  list = plain;
  // Creation, `fromPlain` and `list`, one each.
  EXPECT_EQ(countOf(a), 3);
  EXPECT_EQ(list.search("k", nullptr).asLong(), 1);
  a->release();
}

TEST(KESDictionaryListInterpolate, ReturnsTheTextUnchanged) {
  KESDictionaryList empty;
  auto* d = new KESDictionary;
  d->set("name", "value");
  KESDictionaryList full;
  full.append(d);
  d->release();
  // Placeholder-like text naming a key that `full` holds, and both an empty and a null string.
  for (const TStr& text : {TStr("plain"), TStr("%name% {name} %1"), TStr(""), TStr()}) {
    SCOPED_TRACE(std::string(text));
    for (const KESDictionaryList* list : {&empty, &full}) {
      const TStr out = list->interpolateString(text, nullptr);
      EXPECT_EQ(std::string(out), std::string(text));
      // An empty and a null string can read the same as text, so nullness is compared separately.
      EXPECT_EQ(out.isNull(), text.isNull());
    }
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
// A miss asks a parent of another kind through its getValue slot, once: each overriding parent
// on the way is called once per miss, and its one answer is what the child gets. Overrides of
// every common shape, in chains of one to three overriding parents with plain dictionaries in
// between, and searched through a dictionary list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESDictionaryList.h"
#include "tests/support/DictionaryTestSupport.h"

namespace {

enum class Shape {
  kCounting,   // asks the base with the same key and returns its answer
  kRemap,      // asks the base for "real" when asked for "alias"
  kDefault,    // turns a null answer of the base into the text "default"
  kGate,       // answers "secret" itself with a null value, without asking the base
  kNumbering,  // adds the number of its calls to an integer answer: the answer depends on the call
};

class Overriding : public KESDictionary {
 public:
  Overriding(Shape shape, KESDictionary* parent) : KESDictionary(parent), shape(shape) {}
  KESValue getValue(const TStr& key) const override {
    ++calls;
    switch (shape) {
      case Shape::kCounting:
        return KESDictionary::getValue(key);
      case Shape::kRemap:
        return KESDictionary::getValue(key == "alias" ? TStr("real") : key);
      case Shape::kDefault: {
        const KESValue found = KESDictionary::getValue(key);
        return found.isNull() ? KESValue(TStr("default")) : found;
      }
      case Shape::kGate:
        return key == "secret" ? KESValue() : KESDictionary::getValue(key);
      case Shape::kNumbering: {
        const KESValue found = KESDictionary::getValue(key);
        return found.type() == eValueLong ? KESValue(found.asLong() + calls) : found;
      }
    }
    return KESValue();
  }
  mutable int calls = 0;

 private:
  Shape shape;
};

// A level of a chain, nearest the child first: an overriding parent, or a plain dictionary
// holding "n" = 3.
struct Level {
  bool plain;
  Shape shape;
};
constexpr Level kPlain{true, Shape::kCounting};
constexpr Level counting{false, Shape::kCounting};
constexpr Level remap{false, Shape::kRemap};
constexpr Level fallback{false, Shape::kDefault};
constexpr Level gate{false, Shape::kGate};
constexpr Level numbering{false, Shape::kNumbering};

// The child, its chain of levels, and the plain top holding "real" = 7, "plain" = 5, "n" = 40
// and "secret" = 1. Every dictionary is held by the one below it; the child by the fixture.
class Chain {
 public:
  explicit Chain(const std::vector<Level>& levels) {
    auto* top = new KESDictionary;
    top->set("real", 7);
    top->set("plain", 5);
    top->set("n", 40);
    top->set("secret", 1);
    KESDictionary* above = top;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
      KESDictionary* level = nullptr;
      if (it->plain) {
        level = new KESDictionary(above);
        level->set("n", 3);
      } else {
        auto* o = new Overriding(it->shape, above);
        overrides.insert(overrides.begin(), o);
        level = o;
      }
      above->release();
      above = level;
    }
    child = new KESDictionary(above);
    above->release();
  }
  ~Chain() { child->release(); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  std::vector<int> calls() const {
    std::vector<int> out;
    for (const Overriding* o : overrides) out.push_back(o->calls);
    return out;
  }

  KESDictionary* child = nullptr;
  std::vector<Overriding*> overrides;  ///< nearest the child first
};

std::string text(const KESValue& v) { return v.isNull() ? "null" : std::string(v.asString()); }

// Regression: the walk asked an override that ended in KESDictionary::getValue twice when the
// key was found above it (once asking, once answering), so an override with an effect saw two
// calls and the child got the second answer (42 where the first was 41).
TEST(KESDictionaryParentOverride, EachOverridingParentIsCalledOncePerMissAndItsAnswerStands) {
  struct Row {
    std::vector<Level> levels;
    const char* key;
    const char* answer;
    std::vector<int> calls;  ///< per overriding parent, nearest the child first
  };
  const Row rows[] = {
      {{counting}, "plain", "5", {1}},
      {{counting}, "missing", "null", {1}},
      {{remap}, "alias", "7", {1}},
      {{fallback}, "missing", "default", {1}},
      {{fallback}, "plain", "5", {1}},
      {{gate}, "plain", "5", {1}},
      {{gate}, "secret", "null", {1}},
      {{numbering}, "n", "41", {1}},
      {{counting, counting}, "n", "40", {1, 1}},
      {{numbering, numbering}, "n", "42", {1, 1}},
      {{gate, counting}, "secret", "null", {1, 0}},
      {{counting, kPlain, counting}, "n", "3", {1, 0}},
      {{counting, kPlain, numbering}, "plain", "6", {1, 1}},
      {{remap, counting, fallback}, "alias", "7", {1, 1, 1}},
      {{fallback, remap, numbering}, "alias", "8", {1, 1, 1}},
      {{numbering, gate, numbering}, "secret", "null", {1, 1, 0}},
      {{numbering, kPlain, numbering, kPlain, numbering}, "real", "10", {1, 1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.key << " through " << row.calls.size()
                                      << " overriding parents, answer " << row.answer);
    {
      const Chain chain(row.levels);
      EXPECT_EQ(text(chain.child->getValue(row.key)), row.answer);
      EXPECT_EQ(chain.calls(), row.calls);
    }
    {  // the same miss through a dictionary list holding the child
      const Chain chain(row.levels);
      KESDictionaryList list;
      list.append(chain.child);
      list.append(chain.child);  // found in the first appearance: the second is never asked
      KESDictionaryBase* found = nullptr;
      const KESValue v = list.search(row.key, &found);
      if (found != nullptr) {
        EXPECT_EQ(found, chain.child);
        EXPECT_EQ(text(v), row.answer);
        EXPECT_EQ(chain.calls(), row.calls);
      } else {
        // contains() reads the stores alone, so a key that only an override makes is not found.
        EXPECT_TRUE(v.isNull());
        EXPECT_EQ(chain.calls(), std::vector<int>(row.calls.size(), 0));
      }
    }
  }
}

// An overriding dictionary searched directly in a list is asked once too.
TEST(KESDictionaryParentOverride, AnOverridingDictionaryInAListIsAskedOnce) {
  auto* top = new KESDictionary;
  top->set("n", 40);
  auto* o = new Overriding(Shape::kNumbering, top);
  top->release();
  KESDictionaryList list;
  list.append(o);
  o->release();
  EXPECT_EQ(list.search("n", nullptr).asLong(), 41);
  EXPECT_EQ(o->calls, 1);
}

}  // namespace

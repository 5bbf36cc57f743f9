// SPDX-License-Identifier: MIT
// Chains of 100,000 dictionaries, nested in each other's values or linked by parents, built
// through the API and run on a 1 MB stack: releasing the outermost, clearing it, a miss that
// walks the whole parent chain, and writing and reading lines nested past the text form's
// limit of 128 levels. Each of these once recursed once per level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "SmallStack.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESDictionaryList.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/text/StringEscaping.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/DictionaryTestSupport.h"

namespace {

constexpr int kChainLength = 100000;
constexpr int kTextLimit = 128;

// A dictionary that counts the live instances of its kind, so a test sees every level go.
class CountedDictionary : public KESDictionary {
 public:
  explicit CountedDictionary(KESDictionary* parent = nullptr) : KESDictionary(parent) { ++live; }
  ~CountedDictionary() override { --live; }
  static int live;
};
int CountedDictionary::live = 0;

// The outermost of `length` dictionaries, each holding the next under "n"; the caller owns the
// only reference to the outermost, every other level is held by its holder alone.
KESDictionary* nestedChain(int length) {
  auto* outermost = new CountedDictionary;
  KESDictionary* current = outermost;
  for (int i = 1; i < length; ++i) {
    auto* next = new CountedDictionary;
    current->set("n", next);
    next->release();
    current = next;
  }
  current->set("leaf", std::int32_t{7});
  return outermost;
}

// The line of a dictionary holding `levels` − 1 dictionaries nested under "n", the innermost
// holding `leafItem`.
TStr nestedLine(int levels, const TStr& leafItem) {
  TStr line = leafItem;
  for (int i = 1; i < levels; ++i) line = TStr("n=i") + marshalString(line);
  return line;
}

void onSmallStack(const std::function<void()>& body) {
  ASSERT_TRUE(hostile::runOnSmallStack(body)) << "could not start a thread with a 1 MB stack";
}

TEST(DeepChain, ReleasingTheOutermostOfANestedChainDestroysEveryLevel) {
  KESDictionary* outermost = nestedChain(kChainLength);
  ASSERT_EQ(CountedDictionary::live, kChainLength);
  onSmallStack([&] { EXPECT_EQ(outermost->release(), 0); });
  EXPECT_EQ(CountedDictionary::live, 0);
}

// Deep equality follows nested dictionaries, the obvious recursion for which would be one frame
// per level: it must take a chain of any depth, the same or differing only at its far end.
TEST(DeepChain, TwoNestedChainsCompareByContent) {
  KESDictionary* a = nestedChain(kChainLength);
  KESDictionary* b = nestedChain(kChainLength);
  onSmallStack([&] { EXPECT_TRUE(*a == *b); });
  KESDictionary* innermost = b;
  innermost->retain();
  while (KESDictionary* next = innermost->getDictionary("n")) {
    innermost->release();
    innermost = next;
  }
  innermost->set("leaf", std::int32_t{8});
  innermost->release();
  onSmallStack([&] { EXPECT_FALSE(*a == *b); });
  onSmallStack([&] {
    a->release();
    b->release();
  });
  EXPECT_EQ(CountedDictionary::live, 0);
}

TEST(DeepChain, ClearingTheOutermostReleasesTheNestedLevels) {
  KESDictionary* outermost = nestedChain(kChainLength);
  onSmallStack([&] { outermost->clear(); });
  EXPECT_EQ(CountedDictionary::live, 1);
  EXPECT_FALSE(outermost->exists("n"));
  outermost->release();
  EXPECT_EQ(CountedDictionary::live, 0);
}

TEST(DeepChain, HoldersOtherThanADictionaryReleaseTheChainToo) {
  onSmallStack([&] {
    {  // a dictionary destroyed at the end of its scope, not through release()
      KESDictionary holder;
      KESDictionary* chain = nestedChain(kChainLength);
      holder.set("chain", chain);
      chain->release();
    }
    EXPECT_EQ(CountedDictionary::live, 0);
    {
      KESDictionary* chain = nestedChain(kChainLength);
      KESValue value(chain);
      chain->release();
      value.clear();
    }
    EXPECT_EQ(CountedDictionary::live, 0);
    {
      KESDictionary* chain = nestedChain(kChainLength);
      auto* list = new KESDictionaryList;
      list->append(chain);
      list->append(chain);
      chain->release();
      list->release();
    }
    EXPECT_EQ(CountedDictionary::live, 0);
  });
}

TEST(DeepChain, AMissWalksAParentChainOfAnyLengthAndTheChainIsReleasedWithItsLastChild) {
  auto* root = new CountedDictionary;
  root->set("inherited", std::int32_t{41});
  KESDictionary* last = root;
  for (int i = 1; i < kChainLength; ++i) {
    auto* child = new CountedDictionary(last);
    last->release();  // the child holds its parent now
    last = child;
  }
  ASSERT_EQ(CountedDictionary::live, kChainLength);
  onSmallStack([&] {
    EXPECT_FALSE(last->exists("missing"));
    EXPECT_TRUE(last->getString("missing").isNull());
    EXPECT_EQ(last->getLong("missing"), 0);
    EXPECT_EQ(last->getDictionary("missing"), nullptr);
    EXPECT_EQ(last->getPointer("inherited"), nullptr);  // found, but not a pointer: a miss
    EXPECT_TRUE(last->getValue("missing.path").isNull());
    EXPECT_TRUE(last->contains("inherited"));
    EXPECT_EQ(last->getLong("inherited"), 41);
    EXPECT_EQ(last->getValue("inherited").asLong(), 41);
    last->set("inherited.below", std::int32_t{1});  // resolves its first segment up the chain
    EXPECT_EQ(last->marshalItem("inherited"), TStr("inherited=d41"));
    KESDictionary copy(*last);
    EXPECT_EQ(copy.getLong("inherited"), 41);
  });
  onSmallStack([&] { EXPECT_EQ(last->release(), 0); });
  EXPECT_EQ(CountedDictionary::live, 0);
}

// A parent that overrides getValue answers for the chain above it; one that does not is walked
// past like a plain dictionary.
TEST(DeepChain, AParentOfAnotherKindStillAnswersThroughItsVirtualSlot) {
  class Answering : public KESDictionary {
   public:
    explicit Answering(KESDictionary* parent = nullptr) : KESDictionary(parent) {}
    KESValue getValue(const TStr& key) const override {
      if (key == "asked") return KESValue(TStr("by the override"));
      return KESDictionary::getValue(key);
    }
  };
  auto* top = new KESDictionary;
  top->set("high", std::int32_t{3});
  auto* answering = new Answering;
  auto* middle = new CountedDictionary(answering);
  auto* bottom = new KESDictionary(middle);
  answering->set("own", std::int32_t{2});
  EXPECT_EQ(bottom->getValue("asked").asString(), TStr("by the override"));
  EXPECT_EQ(bottom->getValue("own").asLong(), 2);
  EXPECT_TRUE(bottom->getValue("high").isNull());  // the override's dictionary has no parent
  KESDictionary* withTop = new CountedDictionary(top);
  auto* below = new Answering(withTop);
  KESDictionary child(below);
  EXPECT_EQ(child.getValue("high").asLong(), 3) << "a miss in the override walks on";
  EXPECT_EQ(child.getValue("asked").asString(), TStr("by the override"));
  for (KESDictionary* d :
       {top, static_cast<KESDictionary*>(answering), static_cast<KESDictionary*>(middle), bottom,
        withTop, static_cast<KESDictionary*>(below)}) {
    d->release();
  }
}

// A parent whose override asks its own dictionary for another key (a remap), or changes what
// the dictionaries above it answer, gives a child the same answer it gives when asked
// directly: the walk never stands in for an override's own call.
TEST(DeepChain, AnOverridingParentAnswersAChildAsItAnswersDirectly) {
  class Remapping : public KESDictionary {
   public:
    explicit Remapping(KESDictionary* parent) : KESDictionary(parent) {}
    KESValue getValue(const TStr& key) const override {
      return KESDictionary::getValue(key == "alias" ? TStr("real") : key);
    }
  };
  class Doubling : public KESDictionary {
   public:
    explicit Doubling(KESDictionary* parent) : KESDictionary(parent) {}
    KESValue getValue(const TStr& key) const override {
      const KESValue found = KESDictionary::getValue(key);
      return found.type() == eValueLong ? KESValue(found.asLong() * 2) : found;
    }
  };
  auto* p = new KESDictionary;
  p->set("real", std::int32_t{7});
  p->set("plain", std::int32_t{5});
  auto* s = new Remapping(p);
  auto* c = new KESDictionary(s);
  auto* doubling = new Doubling(c);
  auto* below = new CountedDictionary(doubling);  // not an override: walked past
  auto* child = new KESDictionary(below);
  struct Row {
    const KESDictionary* asked;
    const char* key;
    std::int32_t expected;
  };
  const Row rows[] = {
      {s, "alias", 7},      {c, "alias", 7},      {c, "plain", 5},     {doubling, "alias", 14},
      {child, "alias", 14}, {child, "plain", 10}, {below, "real", 14},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(row.asked->getValue(row.key).asLong(), row.expected);
  }
  EXPECT_TRUE(child->getValue("missing").isNull());
  for (KESDictionary* d :
       {child, static_cast<KESDictionary*>(below), static_cast<KESDictionary*>(doubling), c,
        static_cast<KESDictionary*>(s), p}) {
    d->release();
  }
}

// Overriding parents whose own frames are large: 3 plain dictionaries over 4 overrides, each of
// which holds 600 KB of its own stack before it walks on (2.4 MB in all, which a thread's
// default stack holds). Each override past the caller's budget runs with at least half a
// thread's default stack below it, so none of them runs out; the fresh stacks were 1 MiB
// blocks of the heap, where the second override on one of them overflowed.
TEST(DeepChain, OverridesWithLargeFramesEachRunWithRoom) {
  class Heavy : public KESDictionary {
   public:
    explicit Heavy(KESDictionary* parent) : KESDictionary(parent) {}
    KESValue getValue(const TStr& key) const override {
      constexpr std::size_t kFrameBytes = 600 * 1024;
      volatile char frame[kFrameBytes];
      // Touched from the top down, a page at a time, as a deep frame is.
      for (std::size_t at = kFrameBytes; at >= 4096; at -= 4096) frame[at - 1] = 1;
      frame[0] = 1;
      const KESValue found = KESDictionary::getValue(key);
      if (found.type() != eValueLong) return found;
      return KESValue(found.asLong() + frame[0] + frame[kFrameBytes - 1]);
    }
  };
  auto* root = new KESDictionary;
  root->set("inherited", std::int32_t{40});
  KESDictionary* last = root;
  for (int i = 0; i < 4; ++i) {
    auto* heavy = new Heavy(last);
    last->release();
    last = heavy;
  }
  for (int i = 0; i < 3; ++i) {
    auto* plain = new KESDictionary(last);
    last->release();
    last = plain;
  }
  EXPECT_EQ(last->getValue("inherited").asLong(), 40 + 4 * 2) << "each override added its 2";
  EXPECT_TRUE(last->getValue("missing").isNull());
  EXPECT_EQ(last->release(), 0);
}

// Dictionaries of a kind that overrides getValue by asking the base alone are walked without
// one frame per level, like plain ones.
TEST(DeepChain, AChainOfDeferringOverridesIsWalkedWithoutRecursion) {
  class Deferring : public KESDictionary {
   public:
    explicit Deferring(KESDictionary* parent) : KESDictionary(parent) {}
    KESValue getValue(const TStr& key) const override { return KESDictionary::getValue(key); }
  };
  auto* root = new KESDictionary;
  root->set("inherited", std::int32_t{41});
  KESDictionary* last = root;
  for (int i = 1; i < kChainLength; ++i) {
    auto* child = new Deferring(last);
    last->release();
    last = child;
  }
  onSmallStack([&] {
    EXPECT_EQ(last->getValue("inherited").asLong(), 41);
    EXPECT_TRUE(last->getValue("missing").isNull());
  });
  onSmallStack([&] { EXPECT_EQ(last->release(), 0); });
}

// Every overriding parent of a chain far longer than one stack holds is called once per miss
// and turns the answer above it into its own: the walk goes on on fresh stacks, one after the
// other, and an exception raised at the top reaches the caller through all of them.
TEST(DeepChain, EveryOverridingParentOfALongChainIsCalledOncePerMiss) {
  class Adding : public KESDictionary {
   public:
    explicit Adding(KESDictionary* parent, bool top) : KESDictionary(parent), top(top) {}
    KESValue getValue(const TStr& key) const override {
      ++calls;
      if (top && key == "raise") throw std::bad_alloc();
      const KESValue found = KESDictionary::getValue(key);
      return found.type() == eValueLong ? KESValue(found.asLong() + 1) : found;
    }
    mutable int calls = 0;

   private:
    bool top;
  };
  auto* root = new KESDictionary;
  root->set("inherited", std::int32_t{41});
  std::vector<Adding*> levels;
  KESDictionary* last = root;
  for (int i = 1; i < kChainLength; ++i) {
    auto* child = new Adding(last, i == 1);
    levels.push_back(child);
    last->release();
    last = child;
  }
  const auto everyLevelCalled = [&](int times) {
    int wrong = 0;
    for (const Adding* level : levels) wrong += level->calls != times ? 1 : 0;
    return wrong;
  };
  onSmallStack([&] {
    EXPECT_EQ(last->getValue("inherited").asLong(), 41 + kChainLength - 1);
    EXPECT_EQ(everyLevelCalled(1), 0) << "levels not called exactly once";
    EXPECT_THROW(last->getValue("raise"), std::bad_alloc);
    EXPECT_EQ(everyLevelCalled(2), 0);
    KESDictionary child(last);  // a plain child asks the chain through its slot
    EXPECT_EQ(child.getValue("inherited").asLong(), 41 + kChainLength - 1);
    EXPECT_TRUE(child.getValue("missing").isNull());
    EXPECT_EQ(everyLevelCalled(4), 0);
  });
  onSmallStack([&] { EXPECT_EQ(last->release(), 0); });
}

TEST(DeepChain, WritingANestedChainStopsAtTheLimitAndTheLineReadsBackWhole) {
  KESDictionary* outermost = nestedChain(kChainLength);
  onSmallStack([&] {
    kesbase_test::DebugCapture reports;
    const TStr line = outermost->marshal();
    EXPECT_EQ(reports.countHolding("deeper than 128 levels"), 1);
    KESDictionary* read = KESDictionary::unmarshal(line);
    EXPECT_EQ(reports.countHolding("deeper than 128"), 1) << "the written line is within the limit";
    EXPECT_EQ(kesbase_test::nestedDepth(read), kTextLimit);
    EXPECT_EQ(read->marshal(), line);
    // The dictionary below the limit was written as a null value, which reads back as one.
    TStr path;
    for (int i = 1; i < kTextLimit; ++i) path += TStr("n.");
    EXPECT_TRUE(read->exists(path + "n"));
    EXPECT_EQ(read->typeOf(path + "n"), eValueNull);
    read->release();
    EXPECT_EQ(outermost->release(), 0);
  });
  EXPECT_EQ(CountedDictionary::live, 0);
}

TEST(DeepChain, ReadingALineNestedDeeperThanTheLimitKeeps128LevelsAndReports) {
  const TStr line = nestedLine(kTextLimit + 72, "leaf=d7");
  onSmallStack([&] {
    kesbase_test::DebugCapture reports;
    KESDictionary* read = KESDictionary::unmarshal(line);
    EXPECT_EQ(kesbase_test::nestedDepth(read), kTextLimit);
    EXPECT_EQ(reports.countHolding("deeper than 128 levels read as a null value"), 1);
    read->release();

    const KESValue value = KESValue::unmarshal(TStr("i") + marshalString(line));
    ASSERT_EQ(value.type(), eValueDictionary);
    EXPECT_EQ(kesbase_test::nestedDepth(value.asDictionary()), kTextLimit);
    EXPECT_EQ(reports.countHolding("deeper than 128 levels read as a null value"), 2);
  });
  // Exactly at the limit nothing is lost.
  KESDictionary* whole = KESDictionary::unmarshal(nestedLine(kTextLimit, "leaf=d7"));
  TStr path;
  for (int i = 1; i < kTextLimit; ++i) path += TStr("n.");
  EXPECT_EQ(whole->getLong(path + "leaf"), 7);
  whole->release();
}

TEST(DeepChain, A128LevelLineWithAMegabyteStringAtTheBottomReadsWhole) {
  const std::string blob(1024 * 1024, 'x');
  TStr leaf("k=h");
  leaf += TStr(blob.data(), blob.size());
  const TStr line = nestedLine(kTextLimit, leaf);
  onSmallStack([&] {
    kesbase_test::DebugCapture reports;
    KESDictionary* read = KESDictionary::unmarshal(line);
    TStr path;
    for (int i = 1; i < kTextLimit; ++i) path += TStr("n.");
    EXPECT_EQ(read->getString(path + "k").byteLength(), blob.size());
    EXPECT_TRUE(reports.messages().empty());
    EXPECT_EQ(read->marshal(), line);
    read->release();
  });
}

}  // namespace

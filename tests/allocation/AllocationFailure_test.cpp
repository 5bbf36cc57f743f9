// SPDX-License-Identifier: MIT
// Every allocation failure survived. Each operation runs with its Nth allocation failing, for
// N = 1, 2, … until it completes without reaching N. At every N the failure must reach the
// caller as std::bad_alloc, no block may stay behind once the objects are gone, every object
// involved must stay valid and destructible and hold its old content or the consistent partial
// content its header promises, reference counts must be as before, and the next operation on
// the thread (reading and writing the deepest line the text form carries, which sees the
// per-thread nesting state) must work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "FailingAllocator.h"
#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESDictionaryList.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/localization/KESTranslatorCache.h"
#include "kesbase_std/text/KESTextReport.h"
#include "kesbase_std/text/StringEscaping.h"
#include "kesbase_std/text/StringHelpers.h"
#include "kesbase_std/text/StringListEncoding.h"
#include "wexautil/hashmap.h"

namespace {

std::int32_t countOf(KESBase* object) {
  object->retain();
  return object->release();
}

// Long enough for heap blocks of their own.
const char kLong[] = "a value long enough to live in a heap block of its own";

// A small dictionary of every kind, with a nested dictionary two levels deep and a parent.
struct Fixture {
  KESDictionary* parent = new KESDictionary;
  KESDictionary* sub = new KESDictionary;
  KESDictionary* deep = new KESDictionary;
  KESDictionary* d = new KESDictionary(parent);

  Fixture() {
    parent->set("inherited", kLong);
    deep->set("y", kLong);
    sub->set("x", 1);
    sub->set("deep", deep);
    d->set("s", kLong);
    d->set("n", 5);
    d->set("f", 2.5);
    d->set("b", true);
    TList<TStr> list;
    list.push(kLong);
    list.push("two");
    d->set("l", list);
    d->set("sub", sub);
  }
  ~Fixture() {
    for (KESDictionary* x : {d, sub, deep, parent}) x->release();
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  std::vector<std::int32_t> counts() const {
    return {countOf(parent), countOf(sub), countOf(deep), countOf(d)};
  }
};

// The line nested as deep as the text form carries: reading and writing it works only when the
// per-thread nesting state is balanced.
void deepestLineWorks() {
  constexpr int kLevels = 128;
  failing::arm(0);
  TStr line("k=d7");
  for (int i = 1; i < kLevels; ++i) line = TStr("n=i") + marshalString(line);
  KESDictionary* d = KESDictionary::unmarshal(line);
  TStr path;
  for (int i = 1; i < kLevels; ++i) path += "n.";
  path += "k";
  EXPECT_EQ(d->getLong(path), 7) << "reading lost its nesting state";
  EXPECT_EQ(std::string(d->marshal()), std::string(line)) << "writing lost its nesting state";
  d->release();
}

// Runs `attempt` with its Nth allocation failing for N = 1, 2, … until it completes. `attempt`
// sets up, calls run() around the operation and checks, and tears down: every block it makes
// is gone when it returns. Returns the number of allocations the operation made.
std::int64_t everyFailure(
    const char* name,
    const std::function<void(const std::function<bool(const std::function<void()>&)>&)>& attempt) {
  SCOPED_TRACE(name);
  // N = 0 fails nothing: a first run builds what lives on between runs (the record registry's
  // table), so that the block count of the next runs compares like with like.
  std::int64_t n = 0;
  for (;; ++n) {
    bool completed = false;
    const std::int64_t before = failing::liveBlocks();
    // run(op): the operation with the Nth allocation failing; true when it failed with
    // bad_alloc, false when it completed.
    const auto run = [&](const std::function<void()>& op) {
      bool threw = false;
      failing::arm(n);
      try {
        op();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool fired = failing::fired();
      failing::arm(0);
      EXPECT_EQ(threw, fired) << "N = " << n << ": a failed allocation must reach the caller";
      completed = !fired;
      return threw;
    };
    attempt(run);
    if (n == 0) continue;
    if (failing::mallocCounted()) {
      EXPECT_EQ(failing::liveBlocks(), before) << "N = " << n << ": blocks left behind";
    }
    if (completed || ::testing::Test::HasFailure() || n > 100000) break;
  }
  deepestLineWorks();
  // The failure points walked: the allocations of the operation's last run.
  ::testing::Test::RecordProperty(name, std::to_string(n - 1));
  return n - 1;
}

#define SKIP_UNLESS_FAILING()                                                           \
  if (!failing::newServesLibraries()) {                                                 \
    GTEST_SKIP() << "operator new is not this program's (a tool's, or each DLL's own)"; \
  }

TEST(AllocationFailure, ReadingAndWritingLines) {
  SKIP_UNLESS_FAILING();
  std::string line;
  {
    Fixture f;
    line = std::string(f.d->marshal());
  }
  everyFailure("unmarshal", [&](const auto& run) {
    KESDictionary* read = nullptr;
    if (!run([&] { read = KESDictionary::unmarshal(TStr(line.data(), line.size())); })) {
      EXPECT_EQ(std::string(read->marshal()), line);
      read->release();
    }
  });
  everyFailure("marshal", [&](const auto& run) {
    Fixture f;
    const std::vector<std::int32_t> counts = f.counts();
    TStr written;
    if (!run([&] { written = f.d->marshal(); })) {
      EXPECT_EQ(std::string(written), line);
    }
    EXPECT_EQ(f.counts(), counts);
    EXPECT_EQ(std::string(f.d->marshal()), line);
  });
  // Strong: an item is stored whole or not at all.
  const std::string item =
      "sub.deep.z=i" + std::string(marshalString(TStr(line.data(), line.size())));
  everyFailure("unmarshalItem", [&](const auto& run) {
    Fixture f;
    const TStr old = f.deep->marshal();
    if (run([&] { f.d->unmarshalItem(TStr(item.data(), item.size())); })) {
      EXPECT_EQ(std::string(f.deep->marshal()), std::string(old));
    } else {
      EXPECT_EQ(std::string(f.d->getString("sub.deep.z")), line);
    }
  });
  everyFailure("KESValue::unmarshal and marshal", [&](const auto& run) {
    const TStr text = TStr("i") + marshalString(TStr(line.data(), line.size()));
    KESValue v;
    if (!run([&] { v = KESValue::unmarshal(text); })) {
      TStr back;
      if (!run([&] { back = v.marshal(); })) {
        EXPECT_EQ(std::string(back), std::string(text));
      }
    }
  });
}

// A report adds and never changes a result, also when recording fails: a key given again is
// recorded before its entry moves, so a failed unmarshalItem with a report leaves the order and
// the values as they were, as the plain call does.
TEST(AllocationFailure, ReportsChangeNoResult) {
  SKIP_UNLESS_FAILING();
  const auto keysOf = [](const KESDictionary& d) {
    std::string out;
    for (const TStr& k : d.keys()) out += std::string(k) + ";";
    return out;
  };
  for (const bool withReport : {false, true}) {
    SCOPED_TRACE(withReport ? "with a report" : "plain");
    everyFailure("unmarshalItem of a key given again", [&](const auto& run) {
      KESDictionary d;
      d.set("a", 1);
      d.set("k", kLong);
      d.set("b", 2);
      KESTextReport report;
      const bool threw = run([&] {
        if (withReport) {
          d.unmarshalItem("k=d7", report);
        } else {
          d.unmarshalItem("k=d7");
        }
      });
      if (threw) {
        EXPECT_EQ(keysOf(d), "a;k;b;");
        EXPECT_EQ(std::string(d.getString("k")), kLong);
      } else {
        EXPECT_EQ(keysOf(d), "a;b;k;");
        EXPECT_EQ(d.getLong("k"), 7);
        EXPECT_EQ(report.count(), withReport ? 1 : 0);
      }
    });
    const TStr line("a=d1,k=h" + std::string(kLong) + ",b=d2,k=d7");
    everyFailure("unmarshal of a key given again", [&](const auto& run) {
      KESTextReport report;
      KESDictionary* read = nullptr;
      if (!run([&] {
            read = withReport ? KESDictionary::unmarshal(line, report)
                              : KESDictionary::unmarshal(line);
          })) {
        EXPECT_EQ(keysOf(*read), "a;b;k;");
        EXPECT_EQ(read->getLong("k"), 7);
        read->release();
      }
    });
  }
}

TEST(AllocationFailure, ChangingDictionaries) {
  SKIP_UNLESS_FAILING();
  // Strong: the value is stored whole or the dictionary keeps its old content.
  everyFailure("set through a path", [&](const auto& run) {
    Fixture f;
    const TStr old = f.d->marshal();
    if (run([&] { f.d->set("sub.deep.new", kLong); })) {
      EXPECT_EQ(std::string(f.d->marshal()), std::string(old));
    } else {
      EXPECT_EQ(std::string(f.deep->getString("new")), kLong);
    }
    if (run([&] { f.d->set("fresh", TStr(kLong)); })) {
      EXPECT_FALSE(f.d->exists("fresh"));
    }
  });
  // Partial: `other`'s entries are set one by one, each whole, in order.
  everyFailure("update", [&](const auto& run) {
    Fixture f;
    KESDictionary other;
    other.set("s", "replaced with another long text value here");
    other.set("added", kLong);
    other.set("sub", f.deep);
    const std::vector<std::int32_t> counts = f.counts();
    const bool threw = run([&] { f.d->update(other); });
    const bool replaced = f.d->getString("s") == other.getString("s");
    const bool added = f.d->exists("added");
    const bool subReplaced = f.d->getValue("sub").asDictionary() == f.deep;
    EXPECT_TRUE(!added || replaced);
    EXPECT_TRUE(!subReplaced || added);
    if (!threw) {
      EXPECT_TRUE(subReplaced);
    }
    EXPECT_EQ(f.d->getLong("n"), 5);  // keys only here stay
    f.d->set("sub", f.sub);
    EXPECT_EQ(f.counts(), counts);
  });
  everyFailure("copy", [&](const auto& run) {
    Fixture f;
    const std::vector<std::int32_t> counts = f.counts();
    KESDictionary* copy = nullptr;
    if (!run([&] { copy = new KESDictionary(*f.d); })) {
      EXPECT_EQ(std::string(copy->marshal()), std::string(f.d->marshal()));
      copy->release();
    }
    KESDictionary* stored = nullptr;
    if (!run([&] { f.d->set("copied", *f.sub); })) {
      stored = f.d->getDictionary("copied");
      EXPECT_EQ(std::string(stored->marshal()), std::string(f.sub->marshal()));
      stored->release();
      f.d->remove("copied");
    }
    EXPECT_FALSE(f.d->exists("copied"));
    EXPECT_EQ(f.counts(), counts);
  });
  // Partial: the old entries are gone, the parent is the source's, and a prefix of the
  // source's entries is held.
  everyFailure("assignment", [&](const auto& run) {
    Fixture f;
    KESDictionary otherParent;
    KESDictionary source(&otherParent);
    source.set("a", kLong);
    source.set("sub", f.sub);
    source.set("c", kLong);
    const bool threw = run([&] { *f.d = source; });
    EXPECT_FALSE(f.d->exists("n"));
    EXPECT_FALSE(f.d->exists("inherited"));  // the old parent is given up
    const std::vector<std::string> keys = [&] {
      std::vector<std::string> out;
      for (const TStr& k : f.d->keys()) out.push_back(std::string(k));
      return out;
    }();
    const std::vector<std::string> all = {"a", "sub", "c"};
    ASSERT_LE(keys.size(), all.size());
    EXPECT_TRUE(std::equal(keys.begin(), keys.end(), all.begin()));
    if (!threw) {
      EXPECT_EQ(keys, all);
    }
    EXPECT_EQ(countOf(&otherParent), 3);  // its creator's, source's and d's
    f.d->clear();
    EXPECT_EQ(countOf(f.sub), 2);  // its creator's and source's
    *f.d = KESDictionary(f.parent);
    EXPECT_EQ(countOf(&otherParent), 2);
  });
}

TEST(AllocationFailure, ListsStringsAndValues) {
  SKIP_UNLESS_FAILING();
  TList<TStr> source;
  for (const char* s : {kLong, "b", "", kLong}) source.push(s);
  everyFailure("list copy and assignment", [&](const auto& run) {
    TList<TStr>* copy = nullptr;
    if (!run([&] { copy = new TList<TStr>(source); })) {
      EXPECT_EQ(copy->count(), 4);
      delete copy;
    }
    TList<TStr> target;
    target.push("old");
    const bool threw = run([&] { target = source; });
    ASSERT_LE(target.count(), 4);  // a prefix of the source
    for (int i = 0; i < target.count(); ++i) EXPECT_EQ(target.at(i), source.at(i));
    if (!threw) {
      EXPECT_EQ(target.count(), 4);
    }
  });
  everyFailure("stringSplit and stringJoin", [&](const auto& run) {
    const TStr text = TStr(kLong) + "," + kLong + ",,x";
    TList<TStr> pieces;
    if (!run([&] { pieces = stringSplit(text, ","); })) {
      EXPECT_EQ(pieces.count(), 4);
      TStr joined;
      if (!run([&] { joined = stringJoin(pieces, ","); })) {
        EXPECT_EQ(joined, text);
      }
    }
  });
  everyFailure("string and list encodings", [&](const auto& run) {
    const TStr text = TStr(kLong) + " \xc3\xa9!";
    TStr escaped;
    if (!run([&] { escaped = marshalString(text); })) {
      TStr back;
      if (!run([&] { back = unmarshalString(escaped); })) {
        EXPECT_EQ(back, text);
      }
    }
    TStr listText;
    if (!run([&] { listText = marshalStringList(source); })) {
      TList<TStr> back;
      if (!run([&] { back = unmarshalStringList(listText); })) {
        EXPECT_EQ(back.count(), 4);
      }
    }
  });
  everyFailure("KESValue conversions, copy and assignment", [&](const auto& run) {
    Fixture f;
    const KESValue list(source);
    const KESValue dict(f.d);
    KESValue target(kLong);
    const std::vector<std::int32_t> counts = f.counts();
    TStr text;
    if (!run([&] { text = dict.asString(); })) {
      EXPECT_EQ(text, f.d->marshal());
    }
    TList<TStr> items;
    if (!run([&] { items = list.asStringList(); })) {
      EXPECT_EQ(items.count(), 4);
    }
    if (run([&] { target = list; })) {
      EXPECT_TRUE(target == KESValue(kLong) || target == list);
    } else {
      EXPECT_EQ(target, list);
    }
    if (!run([&] { target = KESValue(dict); })) {
      EXPECT_EQ(target.asDictionary(), f.d);
    }
    target.clear();
    EXPECT_EQ(f.counts(), counts);
  });
  everyFailure("KESDictionaryList", [&](const auto& run) {
    Fixture f;
    const std::vector<std::int32_t> counts = f.counts();
    KESDictionaryList dl;
    dl.append(f.sub);
    if (run([&] { dl.append(f.d); })) {
      EXPECT_EQ(countOf(f.d), counts[3]);
    }
    KESDictionaryList* copy = nullptr;
    if (!run([&] { copy = new KESDictionaryList(dl); })) copy->release();
    KESDictionaryList other;
    other.append(f.deep);
    run([&] { other = dl; });
    KESDictionaryBase* found = nullptr;
    KESValue v;
    if (!run([&] { v = dl.search("x", &found); })) {
      EXPECT_EQ(v.asLong(), 1);
    }
    TStr same;
    if (!run([&] { same = dl.interpolateString(kLong, nullptr); })) {
      EXPECT_EQ(same, kLong);
    }
    other = KESDictionaryList();
    dl = KESDictionaryList();
    EXPECT_EQ(f.counts(), counts);
  });
}

// ---- TMap -------------------------------------------------------------------------------

using StringMap = TMap<TStr, TStr>;

// The pairs in iteration order, as "key=value".
std::vector<std::string> pairsOf(const StringMap& map) {
  failing::arm(0);
  std::vector<std::string> out;
  for (auto it = map.begin(); it != map.end(); ++it)
    out.push_back(std::string(it.key()) + "=" + std::string(*it));
  return out;
}

// A map of `size` pairs with values long enough for heap blocks of their own.
void fillMap(StringMap& map, int size) {
  for (int i = 0; i < size; ++i)
    map.insert(TStr::number(i, 10), TStr(kLong) + TStr::number(i, 10), true);
}

// The sizes tried: every size up to a few growths of the tables, and around the growths up to
// a thousand pairs.
std::vector<int> mapSizes() {
  std::vector<int> sizes;
  for (int i = 0; i <= 70; ++i) sizes.push_back(i);
  for (int i : {127, 128, 129, 255, 256, 257, 511, 512, 513, 1023, 1024, 1025}) sizes.push_back(i);
  return sizes;
}

// Regression: insert stored the pair and then made the iterator it returns, so a failure of
// that allocation reached the caller with the pair stored. insert and operator[] now change
// nothing when they fail, at every size; operator= is whole or nothing; remove allocates
// nothing.
TEST(AllocationFailure, MapChangesAreWholeOrNothing) {
  SKIP_UNLESS_FAILING();
  for (const int size : mapSizes()) {
    const std::string at = " at size " + std::to_string(size);
    everyFailure(("TMap insert of a new key" + at).c_str(), [&](const auto& run) {
      StringMap map;
      fillMap(map, size);
      const std::vector<std::string> before = pairsOf(map);
      if (run([&] { map.insert(TStr("new key"), TStr(kLong), true); })) {
        EXPECT_EQ(pairsOf(map), before);
        EXPECT_FALSE(map.contains(TStr("new key")));
      } else {
        EXPECT_EQ(map.count(), size + 1);
        EXPECT_EQ(map.value(TStr("new key")), TStr(kLong));
      }
    });
    if (size > 0) {
      everyFailure(("TMap insert of a present key" + at).c_str(), [&](const auto& run) {
        StringMap map;
        fillMap(map, size);
        const std::vector<std::string> before = pairsOf(map);
        const TStr key = TStr::number(size / 2, 10);
        const TStr replacement = TStr(kLong) + " replaced";
        if (run([&] { map.insert(key, replacement, true); })) {
          EXPECT_EQ(pairsOf(map), before);
        } else {
          EXPECT_EQ(map.count(), size);
          EXPECT_EQ(map.value(key), replacement);
        }
      });
    }
    everyFailure(("TMap operator[] of an absent key" + at).c_str(), [&](const auto& run) {
      StringMap map;
      fillMap(map, size);
      const std::vector<std::string> before = pairsOf(map);
      TStr* added = nullptr;
      if (run([&] { added = &map[TStr("absent key")]; })) {
        EXPECT_EQ(pairsOf(map), before);
      } else {
        EXPECT_TRUE(added->isNull());
        EXPECT_EQ(map.count(), size + 1);
      }
    });
    // A copy allocates per pair, so it is walked on the smaller sizes only.
    if (size > 129) continue;
    everyFailure(("TMap copy" + at).c_str(), [&](const auto& run) {
      StringMap map;
      fillMap(map, size);
      StringMap* copy = nullptr;
      if (!run([&] { copy = new StringMap(map); })) {
        EXPECT_EQ(pairsOf(*copy), pairsOf(map));
        delete copy;
      }
    });
    everyFailure(("TMap assignment" + at).c_str(), [&](const auto& run) {
      StringMap source;
      fillMap(source, size);
      StringMap target;
      target.insert(TStr("old"), TStr(kLong), true);
      if (run([&] { target = source; })) {
        EXPECT_EQ(pairsOf(target), std::vector<std::string>{"old=" + std::string(kLong)});
      } else {
        EXPECT_EQ(pairsOf(target), pairsOf(source));
      }
    });
    if (size > 0) {
      everyFailure(("TMap remove" + at).c_str(), [&](const auto& run) {
        StringMap map;
        fillMap(map, size);
        std::int64_t allocations = -1;
        EXPECT_FALSE(run([&] {
          map.remove(TStr::number(0, 10));
          map.remove(TStr("absent"));
          allocations = failing::allocationsSinceArm();
        }));
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(map.count(), size - 1);
      });
    }
  }
}

// ---- KESTranslatorCache ---------------------------------------------------------------------

// Live TMap<TStr,TStr> objects other than the probe: the cache block's locale table.
std::uint32_t liveStringTables() {
  failing::arm(0);
  const StringMap probe;
  return hashmap_info(probe.handle())->useCount - 1;
}

// Live TMap<TStr,KESTranslator*> objects other than the probe: the block's cache map.
std::uint32_t liveTranslatorMaps() {
  failing::arm(0);
  const KESTranslatorCache probe;
  return hashmap_info(probe.handle())->useCount - 1;
}

// A debug handler that allocates nothing: it counts the reports that destroy the block.
int deletingReports = 0;
void countDeletingReports(const TStr& message, void*) {
  if (message == "Deleting Translator Cache") ++deletingReports;
}

// Regression: the release that destroyed the block made its report text on the heap after the
// count had gone down (a failure left the block with a count of 0 and reached a cleanup path),
// and the block's destruction copied the cache map (a failure there ended the process in
// std::terminate); translatorForLocale held its new translator by a raw pointer while it built
// the path (a failure leaked it). Every operation is walked from the state it meets most.
TEST(AllocationFailure, TranslatorCache) {
  SKIP_UNLESS_FAILING();
  KESBase::setDebugHandler(&countDeletingReports, nullptr);
  const std::uint32_t tables = liveStringTables();
  const std::uint32_t maps = liveTranslatorMaps();
  // From here on no block: the test program does not touch the cache elsewhere.
  KESTranslatorCache::release();
  ASSERT_EQ(liveStringTables(), tables);

  // Ends with no block, whatever the operation left.
  const auto destroyBlock = [&] {
    failing::arm(0);
    KESTranslatorCache::release();
    EXPECT_EQ(liveStringTables(), tables) << "the block stayed";
    EXPECT_EQ(liveTranslatorMaps(), maps) << "the cache map stayed";
  };
  // Releases and resets, which must neither fail nor allocate.
  const auto noAllocation = [&](const auto& run, void (*op)()) {
    std::int64_t allocations = -1;
    EXPECT_FALSE(run([&] {
      op();
      allocations = failing::allocationsSinceArm();
    }));
    EXPECT_EQ(allocations, 0);
  };

  everyFailure("KESTranslatorCache retain", [&](const auto& run) {
    if (run([] { KESTranslatorCache::retain(); })) {
      EXPECT_EQ(liveStringTables(), tables) << "a block that failed to build stayed";
    }
    destroyBlock();
  });
  everyFailure("KESTranslatorCache translatorForLocale", [&](const auto& run) {
    KESTranslatorCache::retain();
    KESTranslator* translator = reinterpret_cast<KESTranslator*>(1);
    if (!run([&] { translator = KESTranslatorCache::translatorForLocale("de_DE", "KESBase"); })) {
      EXPECT_EQ(translator, nullptr);
    }
    destroyBlock();
  });
  everyFailure("KESTranslatorCache release that destroys the block", [&](const auto& run) {
    KESTranslatorCache::retain();
    KESTranslatorCache::retain();
    KESTranslatorCache::translatorForLocale("de_DE", "KESBase");  // the cache map is made
    deletingReports = 0;
    noAllocation(run, [] { KESTranslatorCache::release(); });
    EXPECT_EQ(deletingReports, 0) << "a user is left";
    noAllocation(run, [] { KESTranslatorCache::release(); });
    EXPECT_EQ(deletingReports, 1);
    EXPECT_EQ(liveStringTables(), tables);
    EXPECT_EQ(liveTranslatorMaps(), maps);
    deletingReports = 0;
    noAllocation(run, [] { KESTranslatorCache::release(); });  // no block
    EXPECT_EQ(deletingReports, 1);
    EXPECT_EQ(liveStringTables(), tables) << "a release without a block builds none";
  });
  everyFailure("KESTranslatorCache reset", [&](const auto& run) {
    KESTranslatorCache::retain();
    KESTranslatorCache::translatorForLocale("de_DE", "KESBase");
    noAllocation(run, [] { KESTranslatorCache::reset(); });
    EXPECT_EQ(liveTranslatorMaps(), maps) << "reset deletes the cache map";
    EXPECT_EQ(liveStringTables(), tables + 1) << "reset keeps the block";
    noAllocation(run, [] { KESTranslatorCache::reset(); });  // no cache map
    destroyBlock();
  });
  everyFailure("KESTranslatorCache availableLocales", [&](const auto& run) {
    TList<TStr> locales;
    if (!run([&] { locales = KESTranslatorCache::availableLocales(); })) {
      EXPECT_EQ(locales.count(), 16);
    }
    destroyBlock();
  });
  everyFailure("KESTranslatorCache localizeString", [&](const auto& run) {
    bool found = true;
    TStr text;
    if (!run([&] { text = KESTranslatorCache::localizeString(kLong, nullptr, &found); })) {
      EXPECT_EQ(text, TStr(kLong));
      EXPECT_FALSE(found);
    }
    EXPECT_EQ(liveStringTables(), tables) << "localizeString builds no block";
  });
  KESBase::setDebugHandler(nullptr, nullptr);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Threads that each work on objects of their own need no lock. Two faults would show here: the
// per-instantiation hook record of TList and TMap (shared by every object of an instantiation)
// counted or built and freed without synchronisation, so that one thread frees a record another
// still uses or two threads build one each; and any other process-wide state of the libraries
// touched by unrelated calls. The first test runs every kind of dictionary and container work on
// eight threads at once and checks each thread's results; the second arranges, with a rendezvous,
// that one thread destroys the last object of an instantiation while another builds the first one
// again. Run under ThreadSanitizer, any unsynchronised access is a failure of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kesbase_std/containers/TList.h"
#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESDictionaryList.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/localization/KESTranslator.h"
#include "tests/support/Rendezvous.h"
#include "tests/threads/Stress.h"
#include "wexautil/TStr.h"
#include "wexautil/hashmap.h"
#include "wexautil/list.h"

// The record slot `sinfo` is private. An explicit instantiation may name a private member, so
// RecordSlotOf hands its address to a friend function declared by a tag type. This reaches the
// slots of the instantiations compiled into this program and, where the build allows it (see
// CMakeLists.txt; not on Windows, where the address of imported data is no constant), those of
// the two the library exports. Elsewhere those two are checked through their use counts alone.
template <class Tag, typename Tag::Slot slot>
struct RecordSlotOf {
  friend typename Tag::Slot recordSlot(Tag) { return slot; }
};

#define KESBASE_TEST_RECORD_SLOT(Tag, Record, ...) \
  struct Tag {                                     \
    using Slot = Record**;                         \
    friend Slot recordSlot(Tag);                   \
  };                                               \
  template struct RecordSlotOf<Tag, &__VA_ARGS__::sinfo>

KESBASE_TEST_RECORD_SLOT(StringListSlot, SListInfo_tag, TList<TStr>);
KESBASE_TEST_RECORD_SLOT(DictionaryListSlot, SListInfo_tag, TList<KESDictionaryBase*>);
KESBASE_TEST_RECORD_SLOT(TranslatorListSlot, SListInfo_tag, TList<KESTranslator*>);
KESBASE_TEST_RECORD_SLOT(ValueMapSlot, SHashMapInfo_tag, TMap<TStr, KESValue>);
#if defined(KESBASE_TEST_SEES_EXPORTED_SLOTS)
KESBASE_TEST_RECORD_SLOT(StringMapSlot, SHashMapInfo_tag, TMap<TStr, TStr>);
KESBASE_TEST_RECORD_SLOT(TranslatorMapSlot, SHashMapInfo_tag, TMap<TStr, KESTranslator*>);
#endif

namespace {

using stress::kThreads;
using stress::onThreads;

// ---------------------------------------------------------------------------------------------
// One thread's round of dictionary and container work. Every object is the thread's own; the
// checks are on what the thread itself stored.

// A translator per thread, so that lists and maps of translator pointers have something to hold.
struct ThreadObjects {
  KESTranslator translator;
};

// Runs one round; returns the line of the round's dictionary, which the caller keeps.
TStr dictionaryRound(int t, int r, ThreadObjects& own) {
  const std::int32_t n = t * 100000 + r;
  const TStr tag = TStr("t%1r%2").arg(t).arg(r);

  auto* window = new KESDictionary;
  window->set("width", n);
  window->set("title", "w");
  auto* d = new KESDictionary;
  d->set("name", tag);
  d->set("count", n);
  d->set("ratio", r + 0.5);
  d->set("on", r % 2 == 0);
  TList<TStr> words;
  words.push(tag);
  words.push("b c");
  d->set("words", words);
  d->set("window", window);        // the entry retains the window
  d->set("window.height", n + 1);  // by path: stored in the window

  // Read.
  EXPECT_EQ(d->getLong("window.width"), n);
  EXPECT_EQ(window->getLong("height"), n + 1);
  EXPECT_EQ(std::string(d->getString("name")), std::string(tag));
  EXPECT_DOUBLE_EQ(d->getDouble("ratio"), r + 0.5);
  EXPECT_EQ(d->getBool("on"), r % 2 == 0);
  {
    const TList<TStr> got = d->getStringList("words");  // built by the library, freed here
    EXPECT_EQ(got.count(), 2);
    if (got.count() == 2) {
      EXPECT_EQ(std::string(got.at(1)), "b c");
    }
  }
  KESDictionary* got = d->getDictionary("window");
  EXPECT_EQ(got, window);
  if (got != nullptr) got->release();
  EXPECT_EQ(d->getValue("window").asDictionary(), window);
  EXPECT_EQ(d->keys().count(), 6);

  // Copy, assign, update: independent stores sharing the nested window.
  {
    KESDictionary copy(*d);
    copy.set("count", -1);
    EXPECT_EQ(copy.getLong("window.width"), n);
    EXPECT_EQ(d->getLong("count"), n);

    KESDictionary assigned;
    assigned.set("stale", 1);
    assigned = *d;
    EXPECT_FALSE(assigned.exists("stale"));
    EXPECT_EQ(std::string(assigned.getString("name")), std::string(tag));

    KESDictionary updated;
    updated.set("own", 7);
    updated.update(*d);
    EXPECT_EQ(updated.getLong("own"), 7);
    EXPECT_EQ(updated.getLong("window.height"), n + 1);
    EXPECT_EQ(updated.keys().count(), 7);
  }

  // Remove, here and through a path.
  d->remove("on");
  d->remove("window.title");
  EXPECT_FALSE(d->exists("on"));
  EXPECT_FALSE(window->exists("title"));

  // Marshal and read back.
  const TStr line = d->marshal();
  KESDictionary* back = KESDictionary::unmarshal(line);
  EXPECT_EQ(std::string(back->marshal()), std::string(line));
  EXPECT_EQ(back->getLong("window.height"), n + 1);
  EXPECT_EQ(std::string(back->getString("words")), std::string(d->getString("words")));
  KESDictionary* backWindow = back->getDictionary("window");
  EXPECT_NE(backWindow, window);
  if (backWindow != nullptr) {
    EXPECT_EQ(backWindow->release(), 1);
  }

  // Every container instantiation, with copies and assignments.
  {
    TList<TStr> strings;
    strings.push(tag);
    TList<TStr> stringsCopy(strings);
    stringsCopy.push("x");
    strings = stringsCopy;
    EXPECT_EQ(strings.count(), 2);

    TList<KESDictionaryBase*> bases;
    bases.push(d);
    bases.push(back);
    KESDictionaryList chain(bases);  // retains both
    KESDictionaryBase* foundIn = nullptr;
    EXPECT_EQ(chain.search("count", &foundIn).asLong(), n);
    EXPECT_EQ(foundIn, d);
    EXPECT_TRUE(chain.search("missing", &foundIn).isNull());

    own.translator.insert("hello", tag);
    TList<KESTranslator*> translators;
    translators.push(&own.translator);
    TList<KESTranslator*> translatorsCopy(translators);
    EXPECT_EQ(translatorsCopy.first(), &own.translator);

    TMap<TStr, TStr> table;
    table.insert("k", tag);
    TMap<TStr, TStr> tableCopy(table);
    tableCopy.insert("k", "other");
    EXPECT_EQ(std::string(table.value("k")), std::string(tag));
    table = tableCopy;
    EXPECT_EQ(std::string(table.value("k")), "other");
    KESTranslator translatorCopy(own.translator);
    EXPECT_EQ(std::string(translatorCopy.value("hello")), std::string(tag));

    TMap<TStr, KESValue> values;
    values.insert("dict", KESValue(d));  // retains d
    values.insert("n", KESValue(n));
    TMap<TStr, KESValue> valuesCopy(values);
    EXPECT_EQ(valuesCopy.value("dict").asDictionary(), d);
    EXPECT_EQ(valuesCopy.value("n").asLong(), n);

    TMap<TStr, KESTranslator*> byLocale;
    byLocale.insert(tag, &own.translator);
    TMap<TStr, KESTranslator*> byLocaleCopy(byLocale);
    EXPECT_EQ(byLocaleCopy.value(tag), &own.translator);
    EXPECT_EQ(byLocale.keys().count(), 1);
  }

  // Every reference handed out has come back: the last releases delete.
  EXPECT_EQ(back->release(), 0);
  EXPECT_EQ(d->release(), 0);
  EXPECT_EQ(window->release(), 0);
  return line;
}

TEST(IndependentObjects, EveryThreadKeepsItsOwnResults) {
  const int rounds = stress::rounds(2000);
  // A journal per thread, filled across the rounds and checked after all threads ended: a
  // record freed or built twice under a live map would lose or corrupt entries.
  std::array<KESDictionary*, kThreads> journals{};
  for (auto*& journal : journals) {
    journal = new KESDictionary;
    auto* lines = new KESDictionary;
    journal->set("lines", lines);
    lines->release();
  }
  onThreads(kThreads, [&](int t) {
    ThreadObjects own;
    for (int r = 0; r < rounds && !testing::Test::HasFailure(); ++r) {
      const TStr line = dictionaryRound(t, r, own);
      journals[t]->set(TStr("lines.%1").arg(r), line);  // by path, into the nested dictionary
      journals[t]->set("last", r);
    }
  });

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    KESDictionary* journal = journals[t];
    EXPECT_EQ(journal->getLong("last"), rounds - 1);
    KESDictionary* lines = journal->getDictionary("lines");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->keys().count(), rounds);
    for (int r = 0; r < rounds; ++r) {
      KESDictionary* back = KESDictionary::unmarshal(lines->getString(TStr::number(r)));
      EXPECT_EQ(back->getLong("count"), t * 100000 + r);
      EXPECT_EQ(back->getLong("window.width"), t * 100000 + r);
      EXPECT_EQ(std::string(back->getString("name")), std::string(TStr("t%1r%2").arg(t).arg(r)));
      back->release();
    }
    lines->release();
    EXPECT_EQ(journal->release(), 0);
  }

  // No list or map is left, so no record is (of the instantiations whose slots are visible).
  EXPECT_EQ(*recordSlot(StringListSlot{}), nullptr);
  EXPECT_EQ(*recordSlot(DictionaryListSlot{}), nullptr);
  EXPECT_EQ(*recordSlot(TranslatorListSlot{}), nullptr);
  EXPECT_EQ(*recordSlot(ValueMapSlot{}), nullptr);
#if defined(KESBASE_TEST_SEES_EXPORTED_SLOTS)
  EXPECT_EQ(*recordSlot(StringMapSlot{}), nullptr);
  EXPECT_EQ(*recordSlot(TranslatorMapSlot{}), nullptr);
#endif
}

// ---------------------------------------------------------------------------------------------
// The last object of an instantiation destroyed while the first one is built again.

// One instantiation under test: objects in slots, their record and its use count, and the
// record slot where this program can see it.
class Subject {
 public:
  virtual ~Subject() = default;
  virtual void make(int slot, std::int32_t n) = 0;
  virtual void destroy(int slot) = 0;
  /// Whether the object in `slot` holds exactly what make(slot, n) put in.
  virtual bool holds(int slot, std::int32_t n) const = 0;
  /// The object's record, or null when this program cannot see it.
  virtual const void* record(int slot) const = 0;
  /// The use count of the object's record, which record(slot) must show.
  virtual std::uint32_t useCount(int slot) const = 0;
  /// The instantiation's record slot; false when this program cannot see it.
  virtual bool slot(const void** value) const = 0;
};

// Kind: Container, and static fill(Container&, n), holds(const Container&, n),
// record(const Container&) and slot() (null when not visible).
template <class Kind>
class SubjectOf : public Subject {
 public:
  void make(int slot, std::int32_t n) override {
    objects[slot].emplace();
    Kind::fill(*objects[slot], n);
  }
  void destroy(int slot) override { objects[slot].reset(); }
  bool holds(int slot, std::int32_t n) const override {
    return objects[slot].has_value() && Kind::holds(*objects[slot], n);
  }
  const void* record(int slot) const override { return Kind::record(*objects[slot]); }
  std::uint32_t useCount(int slot) const override {
    if constexpr (Kind::kRecordVisible) {
      return __atomic_load_n(&Kind::record(*objects[slot])->useCount, __ATOMIC_RELAXED);
    } else {
      return 0;
    }
  }
  bool slot(const void** value) const override {
    auto* const* slotAddress = Kind::slot();
    if (slotAddress == nullptr) return false;
    *value = *slotAddress;
    return true;
  }

 private:
  std::array<std::optional<typename Kind::Container>, kThreads> objects;
};

template <class T>
struct ListKind {
  static constexpr bool kRecordVisible = true;
  using Container = TList<T>;
  static SListInfo_tag* record(const Container& c) { return list_info(c.handle()); }
};

struct StringList : ListKind<TStr> {
  static void fill(Container& c, std::int32_t n) { c.push(TStr::number(n)); }
  static bool holds(const Container& c, std::int32_t n) {
    return c.count() == 1 && c.first() == TStr::number(n);
  }
  static SListInfo_tag** slot() { return recordSlot(StringListSlot{}); }
};

// Pointer lists hold an address computed from n; nothing is ever dereferenced.
inline std::uintptr_t addressFor(std::int32_t n) { return 0x1000u + 16u * std::uint32_t(n); }

struct DictionaryList : ListKind<KESDictionaryBase*> {
  static void fill(Container& c, std::int32_t n) {
    c.push(reinterpret_cast<KESDictionaryBase*>(addressFor(n)));
  }
  static bool holds(const Container& c, std::int32_t n) {
    return c.count() == 1 && c.first() == reinterpret_cast<KESDictionaryBase*>(addressFor(n));
  }
  static SListInfo_tag** slot() { return recordSlot(DictionaryListSlot{}); }
};

struct TranslatorList : ListKind<KESTranslator*> {
  static void fill(Container& c, std::int32_t n) {
    c.push(reinterpret_cast<KESTranslator*>(addressFor(n)));
  }
  static bool holds(const Container& c, std::int32_t n) {
    return c.count() == 1 && c.first() == reinterpret_cast<KESTranslator*>(addressFor(n));
  }
  static SListInfo_tag** slot() { return recordSlot(TranslatorListSlot{}); }
};

template <class V>
struct MapKind {
  static constexpr bool kRecordVisible = true;
  using Container = TMap<TStr, V>;
  static SHashMapInfo_tag* record(const Container& c) { return hashmap_info(c.handle()); }
};

struct StringMap : MapKind<TStr> {
  static void fill(Container& c, std::int32_t n) { c.insert("k", TStr::number(n)); }
  static bool holds(const Container& c, std::int32_t n) {
    return c.count() == 1 && c.value("k") == TStr::number(n);
  }
  static SHashMapInfo_tag** slot() {
#if defined(KESBASE_TEST_SEES_EXPORTED_SLOTS)
    return recordSlot(StringMapSlot{});
#else
    return nullptr;
#endif
  }
};

struct ValueMap : MapKind<KESValue> {
  static void fill(Container& c, std::int32_t n) { c.insert("k", KESValue(n)); }
  static bool holds(const Container& c, std::int32_t n) {
    return c.count() == 1 && c.value("k").asLong() == n;
  }
  static SHashMapInfo_tag** slot() { return recordSlot(ValueMapSlot{}); }
};

struct TranslatorMap : MapKind<KESTranslator*> {
  static void fill(Container& c, std::int32_t n) {
    c.insert("k", reinterpret_cast<KESTranslator*>(addressFor(n)));
  }
  static bool holds(const Container& c, std::int32_t n) {
    return c.count() == 1 && c.value("k") == reinterpret_cast<KESTranslator*>(addressFor(n));
  }
  static SHashMapInfo_tag** slot() {
#if defined(KESBASE_TEST_SEES_EXPORTED_SLOTS)
    return recordSlot(TranslatorMapSlot{});
#else
    return nullptr;
#endif
  }
};

// A dictionary: its store is the library's own TMap<TStr,KESValue>, and each keyed call makes and
// destroys the library's own TList<TStr>; their records are out of this program's sight.
class OwnedDictionary {
 public:
  OwnedDictionary() = default;
  OwnedDictionary(const OwnedDictionary&) = delete;
  OwnedDictionary& operator=(const OwnedDictionary&) = delete;
  ~OwnedDictionary() { dictionary->release(); }
  KESDictionary* dictionary = new KESDictionary;
};

struct Dictionary {
  static constexpr bool kRecordVisible = false;
  using Container = OwnedDictionary;
  static void fill(Container& c, std::int32_t n) {
    auto* nested = new KESDictionary;
    c.dictionary->set("nested", nested);
    nested->release();
    c.dictionary->set("nested.n", n);
  }
  static bool holds(const Container& c, std::int32_t n) {
    return c.dictionary->getLong("nested.n") == n && c.dictionary->keys().count() == 1;
  }
  static const void* record(const Container&) { return nullptr; }
  static const void** slot() { return nullptr; }
};

TEST(IndependentObjects, LastObjectDestroyedWhileTheFirstIsBuiltAgain) {
  // Seven subjects (the six instantiations, and dictionaries for the library's own), four pairs
  // of threads: in each round pair p works on subject (p + round) % 7, so every subject takes
  // its turn and no two pairs share one. In a pair, the holder's object is the only one of its
  // instantiation; then, released together by the barrier, the holder destroys it while the
  // builder makes a new one: the record is freed and built again, or kept, but never freed
  // under the new object nor built twice.
  std::array<std::unique_ptr<Subject>, 7> subjects{
      std::make_unique<SubjectOf<StringList>>(),     std::make_unique<SubjectOf<DictionaryList>>(),
      std::make_unique<SubjectOf<TranslatorList>>(), std::make_unique<SubjectOf<StringMap>>(),
      std::make_unique<SubjectOf<ValueMap>>(),       std::make_unique<SubjectOf<TranslatorMap>>(),
      std::make_unique<SubjectOf<Dictionary>>()};
  const int rounds = stress::rounds(3000);
  Rendezvous sync(kThreads);
  // Failures are counted, and the first few reported, rather than ending a thread early: a
  // thread that left the rounds would leave the others waiting at the barrier.
  std::atomic<int> failures{0};
  auto expect = [&failures](bool ok, const char* what, int round) {
    if (!ok && failures++ < 5) ADD_FAILURE() << what << " in round " << round;
  };

  onThreads(kThreads, [&](int t) {
    const int pair = t / 2;
    for (int r = 0; r < rounds; ++r) {
      Subject& subject = *subjects[(pair + r) % subjects.size()];
      const bool holder = (t + r) % 2 == 0;
      const std::int32_t n = r * kThreads + t;

      if (holder) subject.make(t, n);
      sync.arrive_and_wait();
      if (holder) {
        if (subject.record(t) != nullptr) {
          expect(subject.useCount(t) == 1, "one object, use count not 1", r);
        }
        const void* slot = nullptr;
        if (subject.slot(&slot)) expect(slot == subject.record(t), "slot is not the record", r);
      }
      sync.arrive_and_wait();
      // The race: the last object goes while the first one of the next life comes.
      if (holder) {
        subject.destroy(t);
      } else {
        subject.make(t, n);
      }
      sync.arrive_and_wait();
      if (!holder) {
        expect(subject.holds(t, n), "new object lost its contents", r);
        if (subject.record(t) != nullptr) {
          expect(subject.useCount(t) == 1, "new object, use count not 1", r);
        }
        const void* slot = nullptr;
        if (subject.slot(&slot)) expect(slot == subject.record(t), "slot is not the new record", r);
        subject.destroy(t);
      }
      sync.arrive_and_wait();
      if (holder) {
        const void* slot = reinterpret_cast<const void*>(1);
        if (subject.slot(&slot)) expect(slot == nullptr, "record kept with no object", r);
      }
      sync.arrive_and_wait();
    }
  });
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

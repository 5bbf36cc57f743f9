// SPDX-License-Identifier: MIT
// Tests of TList: order, copies and assignment, erase and removeFirst, ownership of elements
// (counted) and of pointers (never the pointees), the hooks as the list service sees them in
// the record, the record's life per instantiation, and lists crossing the library boundary.
#include "kesbase_std/containers/TList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/text/StringHelpers.h"
#include "tests/support/Counted.h"
#include "tests/support/RecordAccess.h"
#include "tests/support/TStrPrinter.h"
#include "wexautil/TStr.h"
#include "wexautil/list.h"

using kesbase_test::Counted;

KESBASE_TEST_RECORD_SLOT(StringListSlot, TList<TStr>, SListInfo_tag);
KESBASE_TEST_RECORD_SLOT(CountedListSlot, TList<Counted>, SListInfo_tag);
KESBASE_TEST_RECORD_SLOT(PointerListSlot, TList<Counted*>, SListInfo_tag);
KESBASE_TEST_RECORD_SLOT(IntListSlot, TList<int>, SListInfo_tag);

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// What the typed suite needs of an element type: distinct values made from small numbers and
// this program's record slot of the instantiation.
template <class T>
struct Elements;

template <>
struct Elements<TStr> {
  // Long enough to live on the heap, so a shallow copy would show as a double free.
  static TStr make(int i) { return TStr("element number ") + TStr::number(i, 10); }
  static SListInfo_tag* slot() { return *recordSlot(StringListSlot{}); }
};

template <>
struct Elements<Counted> {
  static Counted make(int i) { return Counted(i); }
  static SListInfo_tag* slot() { return *recordSlot(CountedListSlot{}); }
};

// Pointers into a fixed pool: equal numbers give equal pointers.
template <>
struct Elements<Counted*> {
  static Counted* make(int i) {
    static Counted pool[16] = {Counted(0),  Counted(1),  Counted(2),  Counted(3),
                               Counted(4),  Counted(5),  Counted(6),  Counted(7),
                               Counted(8),  Counted(9),  Counted(10), Counted(11),
                               Counted(12), Counted(13), Counted(14), Counted(15)};
    return &pool[i];
  }
  static SListInfo_tag* slot() { return *recordSlot(PointerListSlot{}); }
};

template <class T>
std::vector<T> walk(const TList<T>& list) {
  std::vector<T> seen;
  for (auto it = list.begin(); it != list.end(); ++it) seen.push_back(*it);
  return seen;
}

template <class T>
std::vector<T> byIndex(const TList<T>& list) {
  std::vector<T> seen;
  for (int i = 0; i < list.count(); ++i) seen.push_back(list.at(i));
  return seen;
}

template <class T>
std::vector<T> made(std::initializer_list<int> numbers) {
  std::vector<T> values;
  for (int n : numbers) values.push_back(Elements<T>::make(n));
  return values;
}

template <class T>
void fill(TList<T>& list, std::initializer_list<int> numbers) {
  for (int n : numbers) list.push(Elements<T>::make(n));
}

template <class T>
class TListTyped : public ::testing::Test {};

using ElementTypes = ::testing::Types<TStr, Counted, Counted*>;
TYPED_TEST_SUITE(TListTyped, ElementTypes);

TYPED_TEST(TListTyped, EmptyListHasNoElements) {
  const TList<TypeParam> list;
  EXPECT_EQ(list.count(), 0);
  EXPECT_FALSE(list.begin() != list.end());
  EXPECT_THAT(walk(list), IsEmpty());
}

TYPED_TEST(TListTyped, WalkIndexAndFirstSeePushOrder) {
  using E = Elements<TypeParam>;
  TList<TypeParam> list;
  list.push(E::make(1));
  list.push(E::make(2));
  const TListIterator<TypeParam> third = list.push(E::make(3));

  const auto expected = made<TypeParam>({1, 2, 3});
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(walk(list), expected);
  EXPECT_EQ(byIndex(list), expected);
  EXPECT_EQ(list.first(), E::make(1));
  EXPECT_EQ(*third, E::make(3));
  TListIterator<TypeParam> next = third;
  EXPECT_FALSE(++next != list.end());
}

TYPED_TEST(TListTyped, PushKeepsTheCallersValue) {
  using E = Elements<TypeParam>;
  TList<TypeParam> list;
  TypeParam value = E::make(4);
  list.push(value);
  value = E::make(5);
  EXPECT_EQ(list.first(), E::make(4));
}

TYPED_TEST(TListTyped, ElementsChangeThroughIteratorsAndAt) {
  using E = Elements<TypeParam>;
  TList<TypeParam> list;
  fill(list, {1, 2, 3});
  *list.begin() = E::make(7);
  list.at(2) = E::make(9);
  const TList<TypeParam>& view = list;
  *(++view.begin()) = E::make(8);  // a const list still gives its elements for change
  EXPECT_EQ(walk(list), made<TypeParam>({7, 8, 9}));
}

TYPED_TEST(TListTyped, CopiesAreIndependentBothWays) {
  using E = Elements<TypeParam>;
  TList<TypeParam> source;
  fill(source, {1, 2, 3});

  TList<TypeParam> copied(source);
  TList<TypeParam> assigned;
  fill(assigned, {9});
  assigned = source;
  EXPECT_EQ(walk(copied), made<TypeParam>({1, 2, 3}));
  EXPECT_EQ(walk(assigned), made<TypeParam>({1, 2, 3}));

  copied.at(0) = E::make(4);
  assigned.push(E::make(5));
  EXPECT_EQ(walk(source), made<TypeParam>({1, 2, 3}));

  source.at(1) = E::make(6);
  source.removeFirst();
  EXPECT_EQ(walk(copied), made<TypeParam>({4, 2, 3}));
  EXPECT_EQ(walk(assigned), made<TypeParam>({1, 2, 3, 5}));
}

TYPED_TEST(TListTyped, AssignmentReplacesEveryElement) {
  struct Row {
    std::initializer_list<int> target;
    std::initializer_list<int> source;
  };
  const Row rows[] = {
      {{1, 2, 3}, {4}}, {{}, {1, 2}}, {{1, 2}, {}}, {{1}, {1}}, {{}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.target.size() << " from " << row.source.size());
    TList<TypeParam> target;
    TList<TypeParam> source;
    fill(target, row.target);
    fill(source, row.source);
    TList<TypeParam>& result = (target = source);
    EXPECT_EQ(&result, &target);
    EXPECT_EQ(target.count(), static_cast<int>(row.source.size()));
    EXPECT_EQ(walk(target), made<TypeParam>(row.source));
  }
}

// Regression: assignment used to clear the list and then append from itself, which empties a
// list assigned to itself.
TYPED_TEST(TListTyped, SelfAssignmentLeavesTheListUnchanged) {
  TList<TypeParam> list;
  fill(list, {1, 2, 3});
  const TList<TypeParam>& same = list;
  list = same;
  EXPECT_EQ(walk(list), made<TypeParam>({1, 2, 3}));

  TListIterator<TypeParam> it = ++list.begin();
  const TListIterator<TypeParam>& sameIt = it;
  it = sameIt;
  EXPECT_EQ(*it, Elements<TypeParam>::make(2));
}

TYPED_TEST(TListTyped, IteratorCopiesMoveOnTheirOwn) {
  TList<TypeParam> list;
  fill(list, {1, 2, 3});
  TListIterator<TypeParam> a = list.begin();
  TListIterator<TypeParam> b(a);
  ++b;
  EXPECT_EQ(*a, Elements<TypeParam>::make(1));
  EXPECT_EQ(*b, Elements<TypeParam>::make(2));
  a = b;
  ++b;
  EXPECT_EQ(*a, Elements<TypeParam>::make(2));
  EXPECT_EQ(*b, Elements<TypeParam>::make(3));
  EXPECT_EQ(a.entry(), (++list.begin()).entry());
  EXPECT_EQ(list.end().entry(), nullptr);
}

TYPED_TEST(TListTyped, EraseReturnsTheFollowingPosition) {
  struct Row {
    int position;  // of the erased element in 1, 2, 3
    std::initializer_list<int> left;
    int next;  // the element the result stands at; 0 for the end
  };
  const Row rows[] = {{0, {2, 3}, 2}, {1, {1, 3}, 3}, {2, {1, 2}, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    TList<TypeParam> list;
    fill(list, {1, 2, 3});
    TListIterator<TypeParam> at = list.begin();
    for (int i = 0; i < row.position; ++i) ++at;
    const TListIterator<TypeParam> next = list.erase(at);
    EXPECT_EQ(walk(list), made<TypeParam>(row.left));
    if (row.next == 0) {
      EXPECT_FALSE(next != list.end());
    } else {
      ASSERT_TRUE(next != list.end());
      EXPECT_EQ(*next, Elements<TypeParam>::make(row.next));
    }
  }
}

TYPED_TEST(TListTyped, EraseWhileWalkingRemovesTheChosenElements) {
  TList<TypeParam> list;
  fill(list, {1, 2, 3, 4, 5, 6});
  for (auto it = list.begin(); it != list.end();) {
    const TypeParam& value = *it;
    const bool odd = value == Elements<TypeParam>::make(1) ||
                     value == Elements<TypeParam>::make(3) || value == Elements<TypeParam>::make(5);
    if (odd) {
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(walk(list), made<TypeParam>({2, 4, 6}));
  EXPECT_EQ(byIndex(list), made<TypeParam>({2, 4, 6}));
}

TYPED_TEST(TListTyped, EraseOfAnEndIteratorRemovesNothing) {
  TList<TypeParam> list;
  fill(list, {1});
  const TListIterator<TypeParam> next = list.erase(list.end());
  EXPECT_FALSE(next != list.end());
  EXPECT_EQ(list.count(), 1);
}

TYPED_TEST(TListTyped, RemoveFirstLeavesTheRest) {
  TList<TypeParam> list;
  fill(list, {1, 2});
  list.removeFirst();
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.first(), Elements<TypeParam>::make(2));
  list.removeFirst();
  EXPECT_EQ(list.count(), 0);
  EXPECT_FALSE(list.begin() != list.end());
}

// Every list of an instantiation counts in the shared record; the last one frees it, and the
// next builds a fresh one.
TYPED_TEST(TListTyped, RecordLivesFromTheFirstListToTheLast) {
  using E = Elements<TypeParam>;
  ASSERT_EQ(E::slot(), nullptr) << "no list of this instantiation may outlive a test";
  {
    TList<TypeParam> a;
    SListInfo_tag* record = E::slot();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(list_info(a.handle()), record);
    EXPECT_EQ(record->recordSize, 64u);
    EXPECT_EQ(record->itemSize, sizeof(TypeParam));
    EXPECT_EQ(record->useCount, 1u);
    {
      TList<TypeParam> b(a);
      EXPECT_EQ(record->useCount, 2u);
      TList<TypeParam> c;
      EXPECT_EQ(record->useCount, 3u);
      fill(c, {1, 2});
      a = c;
      c = b;
      EXPECT_EQ(record->useCount, 3u) << "assignment counts nothing";
      EXPECT_EQ(list_info(b.handle()), record);
    }
    EXPECT_EQ(record->useCount, 1u);
    EXPECT_EQ(E::slot(), record);
  }
  EXPECT_EQ(E::slot(), nullptr);

  TList<TypeParam> again;
  fill(again, {3});
  ASSERT_NE(E::slot(), nullptr);
  EXPECT_EQ(E::slot()->useCount, 1u);
  EXPECT_EQ(again.first(), E::make(3));
}

TEST(TListRecord, LayoutOfTheStringAndPointerRecords) {
  const TList<TStr> strings;
  const TList<Counted*> pointers;
  const SListInfo_tag* records[] = {list_info(strings.handle()), list_info(pointers.handle())};
  const std::uint32_t itemSizes[] = {24, 8};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const SListInfo_tag& r = *records[i];
    EXPECT_EQ(r.recordSize, 64u);
    EXPECT_EQ(r.itemSize, itemSizes[i]);
    EXPECT_EQ(r.reserved0, 0u);
    EXPECT_EQ(r.reserved1, nullptr);
    EXPECT_EQ(r.reserved2, nullptr);
    EXPECT_NE(r.equalItem, nullptr);
    EXPECT_NE(r.newItem, nullptr);
    EXPECT_NE(r.deleteItem, nullptr);
    EXPECT_NE(r.copyItem, nullptr);
  }
}

// The hooks as the service calls them: copyItem takes the destination first, newItem copies its
// source or makes a default element, deleteItem accepts null.
TEST(TListHooks, StringHooks) {
  const TList<TStr> list;
  SListInfo_tag* r = list_info(list.handle());
  TStr dst("destination");
  TStr src("source text long enough for the heap");
  r->copyItem(r, &dst, &src);
  EXPECT_EQ(dst, "source text long enough for the heap");
  EXPECT_EQ(src, "source text long enough for the heap");

  auto* fresh = static_cast<TStr*>(r->newItem(r, nullptr));
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->isNull());
  auto* copy = static_cast<TStr*>(r->newItem(r, &src));
  EXPECT_EQ(*copy, src);
  EXPECT_NE(copy->toUtf8(), src.toUtf8());

  TStr same("source text long enough for the heap");
  EXPECT_EQ(r->equalItem(copy, &same), 1);
  EXPECT_EQ(r->equalItem(copy, &dst), 1);
  EXPECT_EQ(r->equalItem(copy, fresh), 0);

  EXPECT_EQ(r->deleteItem(r, fresh), 0);
  EXPECT_EQ(r->deleteItem(r, copy), 0);
  EXPECT_EQ(r->deleteItem(r, nullptr), 0);
}

TEST(TListHooks, PointerHooksTouchOnlyTheCells) {
  const TList<Counted*> list;
  SListInfo_tag* r = list_info(list.handle());
  Counted a(1);
  Counted twin(1);
  Counted b(2);
  Counted::reset();

  Counted* pa = &a;
  auto** cell = static_cast<Counted**>(r->newItem(r, &pa));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(*cell, &a);
  Counted* pb = &b;
  r->copyItem(r, cell, &pb);  // destination first
  EXPECT_EQ(*cell, &b);
  EXPECT_EQ(pb, &b);

  Counted* ptwin = &twin;
  Counted* pa2 = &a;
  EXPECT_EQ(r->equalItem(&pa, &pa2), 1);
  EXPECT_EQ(r->equalItem(&pa, &ptwin), 0) << "pointers compare, not pointees";

  EXPECT_EQ(r->deleteItem(r, cell), 0);
  void* blank = r->newItem(r, nullptr);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(r->deleteItem(r, blank), 0);
  EXPECT_EQ(Counted::stats().destroyed, 0);
  EXPECT_EQ(Counted::stats().copied, 0);
  EXPECT_EQ(Counted::stats().assigned, 0);
}

// Lists of one instantiation made and destroyed on several threads at once: the record is
// built and freed as the live count passes through zero, never freed under a live list.
TEST(TListRecord, ListsOnManyThreadsShareTheRecordSafely) {
  ASSERT_EQ(*recordSlot(IntListSlot{}), nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        TList<int> a;
        a.push(t);
        a.push(i);
        const TList<int> b(a);
        if (b.at(0) != t || b.at(1) != i ||
            __atomic_load_n(&list_info(b.handle())->useCount, __ATOMIC_RELAXED) < 2) {
          ADD_FAILURE() << "thread " << t << " round " << i;
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(*recordSlot(IntListSlot{}), nullptr);
  const TList<int> after;
  EXPECT_EQ(list_info(after.handle())->useCount, 1u);
}

TEST(TListOwnership, ElementsAreCopiesDestroyedWithTheList) {
  Counted::reset();
  const int before = Counted::stats().live;
  {
    TList<Counted> list;
    for (int i = 0; i < 4; ++i) list.push(Counted(i));
    EXPECT_EQ(Counted::stats().live, before + 4);
    TList<Counted> copy(list);
    EXPECT_EQ(Counted::stats().live, before + 8);
    copy.removeFirst();
    copy.erase(++copy.begin());
    EXPECT_EQ(Counted::stats().live, before + 6);
    list = copy;
    EXPECT_EQ(Counted::stats().live, before + 4);
  }
  EXPECT_EQ(Counted::stats().live, before);
}

TEST(TListOwnership, PointerListsNeverDestroyTheirPointees) {
  Counted objects[3] = {Counted(1), Counted(2), Counted(3)};
  Counted::reset();
  {
    TList<Counted*> list;
    for (Counted& object : objects) list.push(&object);
    TList<Counted*> copy(list);
    EXPECT_THAT(walk(copy), ElementsAre(&objects[0], &objects[1], &objects[2]));
    TList<Counted*> assigned;
    assigned.push(&objects[0]);
    assigned = list;
    copy.erase(++copy.begin());
    copy.removeFirst();
    list = TList<Counted*>();
    EXPECT_EQ(copy.count(), 1);
    EXPECT_EQ(assigned.count(), 3);
  }
  EXPECT_EQ(Counted::stats().destroyed, 0);
  EXPECT_EQ(Counted::stats().copied, 0);
  EXPECT_EQ(Counted::stats().assigned, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(objects[i].value, i + 1);
}

// A dictionary whose keys() builds its list here, in the test program, so that the library's
// copy constructor (which asks a dictionary of another kind for its keys) destroys a list that
// this program built.
class ForeignKeysDictionary : public KESDictionary {
 public:
  TList<TStr> keys() const override {
    TList<TStr> own;
    for (const TStr& key : KESDictionary::keys()) own.push(key);
    ++keysCalls;
    return own;
  }
  mutable int keysCalls = 0;
};

// A list built by the library (stringSplit) lives on in the program, is copied and assigned
// here and destroyed here; the library's record goes back to the library, which frees it with
// its last list.
TEST(TListAcrossModules, LibraryListsDestroyedInTheProgram) {
  ASSERT_EQ(*recordSlot(StringListSlot{}), nullptr);
  SListInfo_tag* libraryRecord = nullptr;
  {
    const TList<TStr> fromLibrary = stringSplit("a.b.c", ".");
    libraryRecord = list_info(fromLibrary.handle());
    EXPECT_EQ(libraryRecord->useCount, 1u);
    EXPECT_EQ(*recordSlot(StringListSlot{}), nullptr) << "the library's list has its own record";
    {
      TList<TStr> second = stringSplit("x", ".");
      EXPECT_EQ(list_info(second.handle()), libraryRecord);
      EXPECT_EQ(libraryRecord->useCount, 2u);

      TList<TStr> copy(fromLibrary);
      SListInfo_tag* programRecord = *recordSlot(StringListSlot{});
      ASSERT_NE(programRecord, nullptr);
      EXPECT_EQ(list_info(copy.handle()), programRecord);
      EXPECT_EQ(programRecord->useCount, 1u);
      EXPECT_EQ(libraryRecord->useCount, 2u);
      EXPECT_THAT(walk(copy), ElementsAre("a", "b", "c"));

      second = copy;  // into the library's list, from the program's
      copy = fromLibrary;
      copy.push("d");
      EXPECT_THAT(walk(second), ElementsAre("a", "b", "c"));
      EXPECT_THAT(walk(copy), ElementsAre("a", "b", "c", "d"));
      EXPECT_EQ(stringJoin(copy, "+"), "a+b+c+d");
    }
    EXPECT_EQ(libraryRecord->useCount, 1u);
    EXPECT_EQ(*recordSlot(StringListSlot{}), nullptr);
  }
  // The library freed its record with its last list and builds a fresh one.
  const TList<TStr> later = stringSplit("p.q", ".");
  EXPECT_EQ(list_info(later.handle())->useCount, 1u);
  EXPECT_THAT(walk(later), ElementsAre("p", "q"));
}

// The reverse: a list this program built is destroyed inside the library, which hands its
// record back to this program.
TEST(TListAcrossModules, ProgramListsDestroyedInTheLibrary) {
  ASSERT_EQ(*recordSlot(StringListSlot{}), nullptr);
  ForeignKeysDictionary source;
  source.set("first", "1");
  source.set("second", "2");
  {
    const TList<TStr> keep;  // holds the program's record across the copy
    SListInfo_tag* programRecord = *recordSlot(StringListSlot{});
    ASSERT_NE(programRecord, nullptr);
    const KESDictionary copy(source);
    EXPECT_EQ(source.keysCalls, 1);
    EXPECT_EQ(programRecord->useCount, 1u);
    EXPECT_EQ(copy.getString("first"), "1");
    EXPECT_EQ(copy.getString("second"), "2");
  }
  EXPECT_EQ(*recordSlot(StringListSlot{}), nullptr);
  {
    // Without a list of its own alive, the library's destruction frees the program's record.
    const KESDictionary copy(source);
    EXPECT_EQ(source.keysCalls, 2);
    EXPECT_EQ(*recordSlot(StringListSlot{}), nullptr);
  }
  TList<TStr> fresh;
  fresh.push("z");
  ASSERT_NE(*recordSlot(StringListSlot{}), nullptr);
  EXPECT_EQ((*recordSlot(StringListSlot{}))->useCount, 1u);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Contract tests of the list service, driven through a hook record of std::string cells whose
// hooks count and log their calls, so ownership, argument order and null handling show.
#include "wexautil/list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A list record whose hooks count calls; the record is the first member of a standard-layout
// block, so a hook gets from its context back to the counters.
class StringListHooks {
 public:
  // The hooks are static functions without access to an object, so the record must lead back to
  // this one. `block{}` zeroes the whole block first, so record fields not set here stay zero.
  StringListHooks() {
    block.info.recordSize = 64;
    block.info.itemSize = sizeof(std::string);
    block.info.equalItem = &equalItem;
    block.info.newItem = &newItem;
    block.info.deleteItem = &deleteItem;
    block.info.copyItem = &copyItem;
    block.owner = this;
  }
  // A copied block would keep `owner` pointing at the original object, so the copy's hooks would
  // count there.
  StringListHooks(const StringListHooks&) = delete;
  StringListHooks& operator=(const StringListHooks&) = delete;

  // Lists pass this address back to the hooks as their context, so the StringListHooks object has
  // to outlive each list built from it.
  SListInfo_tag* info() { return &block.info; }

  int newCalls = 0;
  int newFromNull = 0;
  int deleteCalls = 0;
  int copyCalls = 0;
  int wrongContext = 0;
  std::vector<const void*> newSources;    // src of each newItem call
  std::vector<const void*> deletedItems;  // item of each deleteItem call

 private:
  // `info` must stay first and the struct standard-layout: only then does a pointer to the record
  // convert to a pointer to its Block.
  struct Block {
    SListInfo_tag info;
    StringListHooks* owner;
  } block{};

  // A context that reaches an owner but is not the address given to list_init is counted rather
  // than asserted; expectBalanced turns a nonzero count into a failure.
  static StringListHooks& of(void* context) {
    StringListHooks& hooks = *static_cast<Block*>(context)->owner;
    if (context != &hooks.block.info) ++hooks.wrongContext;
    return hooks;
  }
  static int equalItem(void* a, void* b) {
    return *static_cast<std::string*>(a) == *static_cast<std::string*>(b) ? 1 : 0;
  }
  static void* newItem(void* context, void* src) {
    StringListHooks& hooks = of(context);
    ++hooks.newCalls;
    // Logged before the null test, so a null source appears in newSources as well as in
    // newFromNull.
    hooks.newSources.push_back(src);
    if (src == nullptr) {
      ++hooks.newFromNull;
      return new std::string();
    }
    return new std::string(*static_cast<std::string*>(src));
  }
  static std::int32_t deleteItem(void* context, void* item) {
    StringListHooks& hooks = of(context);
    ++hooks.deleteCalls;
    // Only the address is kept. The string is gone after the next statement, so tests may compare
    // these pointers but not read through them.
    hooks.deletedItems.push_back(item);
    delete static_cast<std::string*>(item);
    return 0;
  }
  static void copyItem(void* context, void* dst, void* src) {
    ++of(context).copyCalls;
    *static_cast<std::string*>(dst) = *static_cast<std::string*>(src);
  }
};

// Returns the live element, so a test can change the list's own string through it. There is no
// null check: `index` must be in 0 … count - 1.
std::string& itemAt(void* list, int index) {
  return *static_cast<std::string*>(list_item_at(list, index));
}

// `value` dies when this returns, so the list may keep only what newItem copied from it. The
// result is the new element's entry, as list_iter_init and list_remove_entry take it.
void* push(void* list, std::string value) { return list_push(list, &value); }

// Pushes in vector order, so items[0] becomes the head. The caller ends the list with list_uninit.
void* makeList(StringListHooks& hooks, const std::vector<std::string>& items) {
  void* list = list_init(hooks.info());
  for (const std::string& item : items) push(list, item);
  return list;
}

// The elements by an iterator walk from the head, checking that it ends at the end position.
std::vector<std::string> walk(void* list) {
  std::vector<std::string> items;
  void* it = list_iter_init(list, list_head(list));
  void* end = list_iter_init(list, nullptr);
  // The size bound stops the walk if broken links form a cycle; the null checks after the loop
  // then fail instead of the test hanging.
  while (list_iter_not_equal(it, end) != 0 && items.size() <= 1000000) {
    items.push_back(*static_cast<std::string*>(list_iter_dereference(it)));
    list_iter_next(it);
  }
  EXPECT_EQ(list_iter_dereference(it), nullptr);
  EXPECT_EQ(list_iter_entry(it), nullptr);
  list_iter_uninit(end);
  list_iter_uninit(it);
  return items;
}

// The elements by index, checking list_at and list_item_at agree.
std::vector<std::string> byIndex(void* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list_count(list); ++i) {
    void* it = list_at(list, i);
    // Both routes must give the same element address, not just equal text.
    EXPECT_EQ(list_iter_dereference(it), list_item_at(list, i)) << "index " << i;
    list_iter_uninit(it);
    items.push_back(itemAt(list, i));
  }
  return items;
}

// Call this after every list built on `hooks` has been ended: an element still alive has a newItem
// call without its deleteItem call, and the counts differ.
void expectBalanced(const StringListHooks& hooks) {
  EXPECT_EQ(hooks.newCalls, hooks.deleteCalls);
  EXPECT_EQ(hooks.wrongContext, 0);
}

TEST(ListService, EmptyListHasNoHeadAndEndsAtOnce) {
  StringListHooks hooks;
  void* list = list_init(hooks.info());
  EXPECT_EQ(list_count(list), 0);
  EXPECT_EQ(list_head(list), nullptr);
  // Index 0 is already out of range here, since the count is 0.
  EXPECT_EQ(list_item_at(list, 0), nullptr);
  void* at = list_at(list, 0);
  EXPECT_EQ(list_iter_entry(at), nullptr);
  list_iter_uninit(at);
  EXPECT_THAT(walk(list), IsEmpty());
  list_uninit(list);
  list_uninit(nullptr);
  expectBalanced(hooks);
}

TEST(ListService, PushOrderSeenByIndexHeadAndWalk) {
  StringListHooks hooks;
  void* list = list_init(hooks.info());
  push(list, "a");
  push(list, "b");
  void* third = push(list, "c");

  EXPECT_EQ(list_count(list), 3);
  EXPECT_THAT(byIndex(list), ElementsAre("a", "b", "c"));
  EXPECT_THAT(walk(list), ElementsAre("a", "b", "c"));

  void* head = list_iter_init(list, list_head(list));
  EXPECT_EQ(*static_cast<std::string*>(list_iter_dereference(head)), "a");
  EXPECT_EQ(list_iter_list(head), list);
  list_iter_uninit(head);

  // The entry push returns names the new element.
  void* atThird = list_iter_init(list, third);
  // "c" was the third push, so its entry must lead to index 2.
  EXPECT_EQ(list_iter_dereference(atThird), list_item_at(list, 2));
  EXPECT_EQ(list_iter_entry(atThird), third);
  // Stepping past the last element reaches the end, and the end stays put.
  list_iter_next(atThird);
  EXPECT_EQ(list_iter_entry(atThird), nullptr);
  list_iter_next(atThird);
  EXPECT_EQ(list_iter_entry(atThird), nullptr);
  list_iter_uninit(atThird);

  // One below the range, the count itself (the first index past the end), and one far outside:
  // each gives a null item and an iterator at the end position.
  for (int index : {-1, 3, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(list_item_at(list, index), nullptr);
    void* it = list_at(list, index);
    EXPECT_EQ(list_iter_dereference(it), nullptr);
    EXPECT_EQ(list_iter_entry(it), nullptr);
    list_iter_uninit(it);
  }
  list_uninit(list);
  expectBalanced(hooks);
}

TEST(ListService, PushCopiesTheCallersValueThroughNewItem) {
  StringListHooks hooks;
  void* list = list_init(hooks.info());
  std::string value = "kept by the caller";
  list_push(list, &value);
  // newItem must receive the caller's own address, with no copy made in between.
  ASSERT_THAT(hooks.newSources, ElementsAre(&value));
  EXPECT_NE(list_item_at(list, 0), &value);
  value = "changed";
  EXPECT_EQ(itemAt(list, 0), "kept by the caller");

  // A null source asks newItem for a default element, which is then a usable element.
  list_push(list, nullptr);
  EXPECT_EQ(hooks.newFromNull, 1);
  ASSERT_EQ(list_count(list), 2);
  EXPECT_EQ(itemAt(list, 1), "");
  itemAt(list, 1) = "assigned later";
  EXPECT_THAT(walk(list), ElementsAre("kept by the caller", "assigned later"));
  list_uninit(list);
  expectBalanced(hooks);
}

TEST(ListService, RemoveKeepsOrderAndOtherEntries) {
  // `index` is the element removed from a, b, c, d, e; `left` is the order expected afterwards.
  // The rows cover both ends and each middle position.
  struct Row {
    int index;
    std::vector<std::string> left;
  };
  const std::vector<Row> rows = {
      {0, {"b", "c", "d", "e"}}, {1, {"a", "c", "d", "e"}}, {2, {"a", "b", "d", "e"}},
      {3, {"a", "b", "c", "e"}}, {4, {"a", "b", "c", "d"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    // Fresh hooks for each row, so deletedItems starts empty and must hold exactly one address
    // after the removal.
    StringListHooks hooks;
    void* list = list_init(hooks.info());
    std::vector<void*> entries;
    std::vector<void*> addresses;
    for (const char* item : {"a", "b", "c", "d", "e"}) {
      entries.push_back(push(list, item));
      // The entry was added just above, so size - 1 is the new element's index: after "c" the size
      // is 3 and the index 2.
      addresses.push_back(list_item_at(list, static_cast<int>(entries.size()) - 1));
    }
    EXPECT_NE(list_remove_entry(list, entries[row.index]), 0);
    EXPECT_THAT(hooks.deletedItems, ElementsAre(addresses[row.index]));
    EXPECT_EQ(list_count(list), 4);
    EXPECT_THAT(byIndex(list), ElementsAreArray(row.left));
    EXPECT_THAT(walk(list), ElementsAreArray(row.left));
    // Every other entry still names its own element at its old address.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (static_cast<int>(i) == row.index) continue;
      void* it = list_iter_init(list, entries[i]);
      EXPECT_EQ(list_iter_dereference(it), addresses[i]) << "entry " << i;
      list_iter_uninit(it);
    }
    // The head follows a removal of the first element.
    EXPECT_EQ(list_head(list), entries[row.index == 0 ? 1 : 0]);
    list_uninit(list);
    expectBalanced(hooks);
  }
}

TEST(ListService, RemovalWhileWalkingStepsFirst) {
  StringListHooks hooks;
  // "drop1" and "drop2" are neighbours, so a step lands on an element that is itself about to go;
  // "drop3" is last, so its step lands on the end.
  void* list = makeList(hooks, {"keep1", "drop1", "drop2", "keep2", "drop3"});
  std::vector<std::string> visited;
  void* it = list_iter_init(list, list_head(list));
  while (list_iter_entry(it) != nullptr) {
    std::string item = *static_cast<std::string*>(list_iter_dereference(it));
    visited.push_back(item);
    // With start position 0, rfind can match only at the front, which makes this a prefix test.
    if (item.rfind("drop", 0) == 0) {
      // As a typed erase does: a second iterator steps on before the current one's removal.
      void* next = list_iter_init(list_iter_list(it), list_iter_entry(it));
      list_iter_next(next);
      EXPECT_NE(list_remove_entry(list, list_iter_entry(it)), 0);
      list_iter_uninit(it);  // ended after its element went
      // `it` takes over the iterator made above, so one iterator is open at a time and the single
      // list_iter_uninit after the loop ends the last.
      it = next;
    } else {
      list_iter_next(it);
    }
  }
  list_iter_uninit(it);
  EXPECT_THAT(visited, ElementsAre("keep1", "drop1", "drop2", "keep2", "drop3"));
  EXPECT_THAT(walk(list), ElementsAre("keep1", "keep2"));
  EXPECT_THAT(byIndex(list), ElementsAre("keep1", "keep2"));
  list_uninit(list);
  expectBalanced(hooks);
}

TEST(ListService, RemoveRefusesNullForeignAndRemovedEntries) {
  StringListHooks hooks;
  void* list = makeList(hooks, {"a", "b"});
  void* other = makeList(hooks, {"x"});
  // A live entry, but of another list: removal has to check membership, not just that the pointer
  // is non-null.
  void* foreign = list_head(other);
  void* first = list_head(list);

  EXPECT_EQ(list_remove_entry(list, nullptr), 0);
  EXPECT_EQ(list_remove_entry(list, foreign), 0);
  EXPECT_NE(list_remove_entry(list, first), 0);
  EXPECT_EQ(list_remove_entry(list, first), 0) << "an entry already removed";
  EXPECT_THAT(walk(list), ElementsAre("b"));
  EXPECT_THAT(walk(other), ElementsAre("x"));
  // Only the one accepted removal may reach deleteItem; the three refused calls destroy nothing.
  EXPECT_EQ(hooks.deleteCalls, 1);
  list_uninit(other);
  list_uninit(list);
  expectBalanced(hooks);
}

TEST(ListService, DupAndAppendMakeIndependentCopies) {
  StringListHooks hooks;
  void* source = makeList(hooks, {"a", "b", "c"});
  void* copy = list_dup(source);
  void* target = makeList(hooks, {"t"});
  list_append(target, source);

  EXPECT_THAT(walk(copy), ElementsAre("a", "b", "c"));
  EXPECT_THAT(walk(target), ElementsAre("t", "a", "b", "c"));
  // 3 pushes for `source`, 3 for the dup, 1 for "t" and 3 for the append. Sources 0 … 2 belong to
  // the first pushes, so index 3 is the dup's first copy.
  EXPECT_EQ(hooks.newCalls, 10);
  // Copies were made from the source elements themselves.
  EXPECT_EQ(hooks.newSources[3], list_item_at(source, 0));

  itemAt(copy, 0) = "copy changed";
  // Index 0 of `target` is its own "t", so index 1 is the appended copy of "a".
  itemAt(target, 1) = "target changed";
  itemAt(source, 2) = "source changed";
  EXPECT_THAT(walk(source), ElementsAre("a", "b", "source changed"));
  EXPECT_THAT(walk(copy), ElementsAre("copy changed", "b", "c"));
  EXPECT_THAT(walk(target), ElementsAre("t", "target changed", "b", "c"));

  void* empty = list_init(hooks.info());
  void* emptyCopy = list_dup(empty);
  EXPECT_EQ(list_count(emptyCopy), 0);
  list_uninit(emptyCopy);
  list_uninit(empty);
  list_uninit(target);
  list_uninit(copy);
  list_uninit(source);
  expectBalanced(hooks);
}

TEST(ListService, AppendToItselfDoublesOnce) {
  struct Row {
    std::vector<std::string> items;
    std::vector<std::string> doubled;
  };
  const std::vector<Row> rows = {
      {{}, {}},
      {{"x"}, {"x", "x"}},
      {{"x", "y", "z"}, {"x", "y", "z", "x", "y", "z"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.items.size());
    StringListHooks hooks;
    void* list = makeList(hooks, row.items);
    // The list grows while it is being read, so the append must stop at the original last element:
    // x, y, z gives six elements, not an endless run.
    list_append(list, list);
    EXPECT_THAT(walk(list), ElementsAreArray(row.doubled));
    EXPECT_THAT(byIndex(list), ElementsAreArray(row.doubled));
    list_uninit(list);
    expectBalanced(hooks);
  }
}

TEST(ListService, ClearDestroysElementsAndStaysUsable) {
  StringListHooks hooks;
  void* list = makeList(hooks, {"a", "b", "c"});
  list_clear(list);
  EXPECT_EQ(list_count(list), 0);
  EXPECT_EQ(list_head(list), nullptr);
  // Checked before list_uninit, so the three deletions can only come from list_clear.
  EXPECT_EQ(hooks.deleteCalls, 3);
  push(list, "d");
  EXPECT_THAT(walk(list), ElementsAre("d"));
  list_uninit(list);
  expectBalanced(hooks);
}

TEST(ListService, AddressesStayFixedWhileGrowing) {
  StringListHooks hooks;
  void* list = list_init(hooks.info());
  std::vector<void*> addresses;
  std::vector<void*> entries;
  for (int i = 0; i < 5000; ++i) {
    entries.push_back(push(list, std::to_string(i)));
    // Taken right after the push. Storage that moved its elements to grow would make the early
    // addresses wrong by the second loop.
    addresses.push_back(list_item_at(list, i));
  }
  for (int i = 0; i < 5000; ++i) {
    void* it = list_iter_init(list, entries[i]);
    ASSERT_EQ(list_iter_dereference(it), addresses[i]) << i;
    list_iter_uninit(it);
    ASSERT_EQ(itemAt(list, i), std::to_string(i));
  }
  list_uninit(list);
  expectBalanced(hooks);
}

// Random pushes and removals (front, back, anywhere) against a vector model: order, indices,
// entries and element addresses must agree after every step.
TEST(ListService, MatchesAModelUnderRandomPushAndRemove) {
  StringListHooks hooks;
  void* list = list_init(hooks.info());
  struct Element {
    std::string text;
    void* entry;
    void* address;
  };
  std::vector<Element> model;
  // A fixed seed, with the raw output reduced by %, gives the same steps on every run and
  // platform, so a failure can be repeated.
  std::mt19937 random(12345);
  int next = 0;
  for (int step = 0; step < 4000; ++step) {
    const unsigned choice = random() % 10;
    // 0 … 4 push, 5 removes the front, 6 the back, and 7 … 9 a random position. An empty model
    // forces a push, which keeps size() - 1 and the modulo below valid.
    if (choice < 5 || model.empty()) {
      std::string text = std::to_string(next++);
      void* entry = push(list, text);
      model.push_back({text, entry, list_item_at(list, list_count(list) - 1)});
    } else {
      std::size_t at = choice == 5 ? 0 : choice == 6 ? model.size() - 1 : random() % model.size();
      ASSERT_NE(list_remove_entry(list, model[at].entry), 0);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(list_count(list), static_cast<int>(model.size()));
    // The count is compared at each step, but the full comparison runs only at multiples of 97 and
    // for steps 3901 … 3999, to limit the cost.
    if (step % 97 == 0 || step > 3900) {
      for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(list_item_at(list, static_cast<int>(i)), model[i].address) << step;
        ASSERT_EQ(itemAt(list, static_cast<int>(i)), model[i].text);
        void* it = list_iter_init(list, model[i].entry);
        ASSERT_EQ(list_iter_dereference(it), model[i].address);
        list_iter_next(it);
        ASSERT_EQ(list_iter_entry(it), i + 1 < model.size() ? model[i + 1].entry : nullptr);
        list_iter_uninit(it);
      }
    }
  }
  list_uninit(list);
  expectBalanced(hooks);
}

TEST(ListService, DistinctListsOnDistinctThreads) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> counts(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. Each thread writes only its
    // own element of `counts`, whose size is fixed beforehand, so no lock is needed.
    threads.emplace_back([t, &counts] {
      StringListHooks hooks;
      void* list = list_init(hooks.info());
      for (int i = 0; i < 2000; ++i) push(list, std::to_string(i));
      // Removes "0" … "999" from the front, leaving 1000 elements with "1000" at the head.
      for (int i = 0; i < 1000; ++i) list_remove_entry(list, list_head(list));
      void* copy = list_dup(list);
      counts[t] = list_count(copy) + (itemAt(copy, 0) == "1000" ? 1 : 0);
      list_uninit(copy);
      list_uninit(list);
      // A correct run gives 1000 + 1 = 1001; unbalanced hooks add a million, so the check after
      // the joins fails.
      counts[t] += hooks.newCalls == hooks.deleteCalls ? 0 : 1000000;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(counts, ::testing::Each(1001));
}

}  // namespace

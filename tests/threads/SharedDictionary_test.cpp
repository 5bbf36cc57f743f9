// SPDX-License-Identifier: MIT
// One dictionary shared by eight threads, each call made under the dictionary's own lock(0) /
// unlock(): the serialisation the library asks of callers is enough, reads included (a
// getDictionary or a getValue copy of a dictionary value changes the nested dictionary's plain
// reference count). Meanwhile every thread also works on a dictionary of its own, without a lock.
#include <gtest/gtest.h>

#include <cstdint>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "tests/threads/Stress.h"
#include "wexautil/TStr.h"

namespace {

using stress::kThreads;

TEST(SharedDictionary, SerialisedByItsOwnLockKeepsEveryUpdate) {
  const int rounds = stress::rounds(1500);
  auto* shared = new KESDictionary;
  shared->set("tally", 0);
  auto* perThread = new KESDictionary;
  shared->set("threads", perThread);
  perThread->release();  // the shared dictionary holds the only reference now

  stress::onThreads(kThreads, [&](int t) {
    auto* own = new KESDictionary;  // the thread's own: used without any lock
    const TStr mine = TStr("threads.t%1").arg(t);
    for (int r = 0; r < rounds && !testing::Test::HasFailure(); ++r) {
      ASSERT_TRUE(shared->lock(0));
      const std::int32_t tally = shared->getLong("tally");
      shared->set("tally", tally + 1);
      EXPECT_EQ(shared->getLong(mine), r > 0 ? r - 1 : 0);
      shared->set(mine, r);  // by path, into the nested dictionary
      KESDictionary* nested = shared->getDictionary("threads");
      EXPECT_EQ(nested, perThread);
      if (nested != nullptr) nested->release();
      {
        const KESValue held = shared->getValue("threads");
        EXPECT_EQ(held.asDictionary(), perThread);
        KESDictionary copy(*shared);  // shares the nested dictionary until it is destroyed
        copy.set("tally", -1);
      }
      const TStr line = shared->marshal();
      shared->unlock();

      // Outside the lock: only this thread's own objects.
      KESDictionary* back = KESDictionary::unmarshal(line);
      EXPECT_EQ(back->getLong("tally"), tally + 1);
      EXPECT_EQ(back->getLong(mine), r);
      own->update(*back);
      EXPECT_EQ(back->release(), 0);
      EXPECT_EQ(own->getLong(mine), r);
    }
    EXPECT_EQ(own->release(), 0);
  });

  EXPECT_EQ(shared->getLong("tally"), kThreads * rounds);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(shared->getLong(TStr("threads.t%1").arg(t)), rounds - 1) << "thread " << t;
  }
  EXPECT_EQ(perThread->keys().count(), kThreads);
  KESDictionary* back = KESDictionary::unmarshal(shared->marshal());
  EXPECT_EQ(std::string(back->marshal()), std::string(shared->marshal()));
  EXPECT_EQ(back->release(), 0);
  EXPECT_EQ(shared->release(), 0);  // and with it the nested dictionary, its last reference
}

}  // namespace

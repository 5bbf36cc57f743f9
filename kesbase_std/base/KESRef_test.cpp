// SPDX-License-Identifier: MIT
// Tests of KESRef: the count through every way a reference is made, copied, moved, assigned and
// given up, and the release on a path left by an exception.
#include "kesbase_std/base/KESRef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "kesbase_std/base/KESBase.h"

namespace {

// A KESBase that tells when it is deleted. The count is read through retain()/release(), so
// reading it never deletes the object.
struct Tracked : KESBase {
  explicit Tracked(int* deletions) : deletions(deletions) {}
  ~Tracked() override { ++*deletions; }
  int* deletions;
};

struct TrackedChild : Tracked {
  using Tracked::Tracked;
};

std::int32_t countOf(KESBase* object) {
  object->retain();
  return object->release();
}

TEST(KESRef, AdoptRetainCopyAndDestructionCounts) {
  int deletions = 0;
  auto* object = new Tracked(&deletions);
  {
    const KESRef<Tracked> adopted = adoptRef(object);
    EXPECT_EQ(adopted.get(), object);
    EXPECT_EQ(countOf(object), 1) << "adopt takes the creator's count over";
    {
      const KESRef<Tracked> retained = retainRef(object);
      EXPECT_EQ(countOf(object), 2);
      KESRef<Tracked> copy = adopted;  // NOLINT(performance-unnecessary-copy-initialization)
      EXPECT_EQ(countOf(object), 3);
      KESRef<KESBase> base = copy;
      EXPECT_EQ(countOf(object), 4);
      EXPECT_TRUE(base == copy);
    }
    EXPECT_EQ(countOf(object), 1);
    EXPECT_EQ(deletions, 0);
  }
  EXPECT_EQ(deletions, 1);

  const KESRef<Tracked> none = KESRef<Tracked>::adopt(nullptr);
  const KESRef<Tracked> alsoNone = KESRef<Tracked>::retain(nullptr);
  EXPECT_FALSE(none);
  EXPECT_TRUE(none == nullptr);
  EXPECT_TRUE(none == alsoNone);
}

TEST(KESRef, MoveHandsTheCountOverUntouched) {
  int deletions = 0;
  auto* object = new TrackedChild(&deletions);
  KESRef<TrackedChild> first = adoptRef(object);
  KESRef<TrackedChild> second = std::move(first);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from reference is empty
  EXPECT_EQ(second.get(), object);
  EXPECT_EQ(countOf(object), 1);

  KESRef<Tracked> base = std::move(second);  // to a base class, still no count change
  EXPECT_FALSE(second);                      // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(countOf(object), 1);

  KESRef<Tracked> other;
  other = std::move(base);
  EXPECT_EQ(countOf(object), 1);
  EXPECT_EQ(other->deletions, &deletions);
  EXPECT_EQ(&*other, object);
  EXPECT_EQ(deletions, 0);
  other = nullptr;
  EXPECT_EQ(deletions, 1);
}

TEST(KESRef, AssignmentKeepsTheObjectAliveWhateverTheOrder) {
  int deletions = 0;
  auto* a = new Tracked(&deletions);
  auto* b = new Tracked(&deletions);
  KESRef<Tracked> refA = adoptRef(a);
  KESRef<Tracked> refB = adoptRef(b);

  // Self-assignment with the only count: nothing is given back first.
  refA = *&refA;
  EXPECT_EQ(countOf(a), 1);
  refA = std::move(*&refA);
  EXPECT_EQ(refA.get(), a);
  EXPECT_EQ(countOf(a), 1);

  refA = refB;  // a loses its last count, b gains one
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(countOf(b), 2);
  refB.reset();
  EXPECT_FALSE(refB);
  EXPECT_EQ(countOf(b), 1);

  refA.swap(refB);
  EXPECT_FALSE(refA);
  EXPECT_EQ(refB.get(), b);
  EXPECT_EQ(countOf(b), 1);
  refB.reset();
  refB.reset();  // an empty reference gives nothing back
  EXPECT_EQ(deletions, 2);
}

TEST(KESRef, ReleaseHandsTheCountToTheCaller) {
  int deletions = 0;
  auto* object = new Tracked(&deletions);
  KESRef<Tracked> ref = adoptRef(object);
  Tracked* raw = ref.release();
  EXPECT_EQ(raw, object);
  EXPECT_FALSE(ref);
  EXPECT_EQ(countOf(object), 1);
  EXPECT_EQ(deletions, 0) << "an empty reference releases nothing when it goes";
  EXPECT_EQ(raw->release(), 0);
  EXPECT_EQ(deletions, 1);
}

// The reason to hold a reference: the count comes back on a path left by an exception. Under
// AddressSanitizer a count left behind shows as a leak as well.
TEST(KESRef, ExceptionBetweenAcquireAndReleaseGivesTheCountBack) {
  int deletions = 0;
  auto* kept = new Tracked(&deletions);
  try {
    KESRef<Tracked> held = adoptRef(new Tracked(&deletions));
    KESRef<Tracked> shared = retainRef(kept);
    EXPECT_EQ(countOf(kept), 2);
    throw std::runtime_error("between acquire and release");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(countOf(kept), 1);
  EXPECT_EQ(kept->release(), 0);
  EXPECT_EQ(deletions, 2);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Tests of KESTranslator: load always fails and leaves the table as it was, and every copy form,
// the move forms included, makes an independent copy and leaves the source its entries.
#include "kesbase_std/localization/KESTranslator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TStrPrinter.h"
#include "wexautil/TStr.h"

namespace {

using ::testing::ElementsAre;

// Pairs come out in the table's iteration order, so comparing two results checks order as well as
// content. The strings are copies, so a result stays valid after its table is changed or
// destroyed.
std::vector<std::pair<std::string, std::string>> entries(const KESTranslator& t) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = t.begin(); it != t.end(); ++it) {
    out.emplace_back(it.key().toUtf8(), (*it).toUtf8());
  }
  return out;
}

// Fills one entry through insert and the other through operator[], so both ways of writing are
// covered. Iteration is expected to give "Open" before "Close".
KESTranslator filled() {
  KESTranslator t;
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
  // "ff" of "ffnen" would join \x96. The "e" after \x9F below needs the same split.
  t.insert("Open",
           "\xC3\x96"
           "ffnen",
           true);
  t["Close"] =
      "Schlie\xC3\x9F"
      "en";
  return t;
}

TEST(KESTranslator, StartsEmpty) {
  const KESTranslator t;
  EXPECT_EQ(t.count(), 0);
  EXPECT_TRUE(t.begin() == t.end());
}

TEST(KESTranslator, LoadFailsAndKeepsTheEntries) {
  // "." and "/" name directories that normally exist, so the expected failure does not rest on a
  // missing path alone.
  const TStr paths[] = {TStr(),
                        TStr(""),
                        TStr("."),
                        TStr("/"),
                        TStr("/no/such/file.qm"),
                        TStr("C:\\ProgramData\\Wexa\\translations\\x\\en_US")};
  for (const TStr& path : paths) {
    SCOPED_TRACE(path.toUtf8());
    // The empty table would show an entry added by load; the filled one would show an entry lost,
    // changed or reordered.
    KESTranslator empty;
    EXPECT_FALSE(empty.load(path));
    EXPECT_EQ(empty.count(), 0);
    KESTranslator t = filled();
    EXPECT_FALSE(t.load(path));
    EXPECT_THAT(entries(t), ElementsAre(std::pair<std::string, std::string>("Open",
                                                                            "\xC3\x96"
                                                                            "ffnen"),
                                        std::pair<std::string, std::string>("Close",
                                                                            "Schlie\xC3\x9F"
                                                                            "en")));
  }
}

TEST(KESTranslator, EveryCopyFormIsIndependentAndKeepsTheSource) {
  const auto expected = entries(filled());
  {
    KESTranslator source = filled();
    KESTranslator copy(source);
    KESTranslator moved(std::move(source));
    EXPECT_EQ(entries(copy), expected);
    EXPECT_EQ(entries(moved), expected);
    EXPECT_EQ(entries(source), expected)
        << "the move constructor copies";  // NOLINT(bugprone-use-after-move)
    // One copy changes a value and the other drops a key, so storage shared with the source would
    // show up in the source's entries.
    moved["Open"] = "x";
    copy.remove("Close");
    EXPECT_EQ(entries(source), expected);  // NOLINT(bugprone-use-after-move)
  }
  {
    KESTranslator source = filled();
    KESTranslator assigned;
    // The earlier entry must vanish: an assignment that merged would leave three entries instead
    // of the two expected.
    assigned.insert("old", "entry", true);
    KESTranslator moveAssigned;
    moveAssigned.insert("old", "entry", true);
    assigned = source;
    moveAssigned = std::move(source);
    EXPECT_EQ(entries(assigned), expected);
    EXPECT_EQ(entries(moveAssigned), expected);
    EXPECT_EQ(entries(source), expected)
        << "move assignment copies";  // NOLINT(bugprone-use-after-move)
    // The opposite direction: emptying the source must not reach the tables assigned from it.
    source.clear();
    EXPECT_EQ(entries(assigned), expected);
    EXPECT_EQ(entries(moveAssigned), expected);
  }
}

TEST(KESTranslator, SelfAssignmentKeepsTheEntries) {
  KESTranslator t = filled();
  const auto expected = entries(t);
  // The alias makes both sides of each assignment one object, so an operator that cleared its
  // target before copying would lose the entries.
  KESTranslator& same = t;
  t = same;
  EXPECT_EQ(entries(t), expected);
  t = std::move(same);
  EXPECT_EQ(entries(t), expected);
}

TEST(KESTranslator, DeletedThroughItsBase) {
  TMap<TStr, TStr>* table = new KESTranslator(filled());
  EXPECT_EQ(table->value("Open"),
            "\xC3\x96"
            "ffnen");
  delete table;  // the destructor is virtual
}

}  // namespace

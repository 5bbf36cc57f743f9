// SPDX-License-Identifier: MIT
// The two map instantiations on the boundary, used from outside the library: this program
// compiles none of their members itself (they are declared extern), so every call here links
// to the library's export, and on Windows goes through its import table.
#include <gtest/gtest.h>

#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/localization/KESTranslator.h"
#include "kesbase_std/localization/KESTranslatorCache.h"
#include "wexautil/TStr.h"

namespace {

TEST(ExportedMaps, StringTableWorksThroughEveryMember) {
  TMap<TStr, TStr> map;
  map.insert("a", "1");
  map.insert("b", "2", false);
  map["c"] = "3";
  EXPECT_EQ(map.count(), 3);
  EXPECT_TRUE(map.contains("a"));
  EXPECT_EQ(map.value("b"), "2");
  const TMap<TStr, TStr>& constMap = map;
  EXPECT_EQ(constMap["c"], "3");
  ASSERT_NE(map.lookup("a"), nullptr);
  EXPECT_EQ(*map.lookup("a"), "1");
  EXPECT_NE(map.find("a"), map.end());
  EXPECT_NE(constMap.find("b"), constMap.end());
  int seen = 0;
  for (auto it = constMap.begin(); it != constMap.end(); ++it) {
    ++seen;
  }
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(map.keys().count(), 3);
  EXPECT_EQ(map.values().count(), 3);
  EXPECT_GT(map.allocatedStorageBytes(), 0);
  EXPECT_NE(map.handle(), nullptr);

  TMap<TStr, TStr> copy(map);
  map.erase(map.find("a"));
  map.remove("b");
  EXPECT_EQ(map.count(), 1);
  EXPECT_EQ(copy.count(), 3);
  copy = map;
  EXPECT_EQ(copy.count(), 1);
  copy.clear();
  EXPECT_EQ(copy.count(), 0);
  EXPECT_TRUE(map.begin() != map.end());
}

TEST(ExportedMaps, TranslatorMapWorksThroughEveryMember) {
  KESTranslator translator;
  translator.insert("hello", "bonjour");
  TMap<TStr, KESTranslator*> map(17);
  map.insert("fr", &translator);
  EXPECT_EQ(map.value("fr"), &translator);
  EXPECT_EQ(map.value("de"), nullptr);
  EXPECT_EQ(map["fr"]->value("hello"), "bonjour");
  TMap<TStr, KESTranslator*> copy(map);
  copy = map;
  EXPECT_TRUE(copy.contains("fr"));
  EXPECT_EQ(copy.keys().count(), 1);
  EXPECT_EQ(copy.values().count(), 1);
  copy.remove("fr");
  EXPECT_EQ(copy.count(), 0);
  EXPECT_EQ(map.count(), 1);
}

}  // namespace

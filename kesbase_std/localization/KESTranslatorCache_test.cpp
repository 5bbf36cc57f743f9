// SPDX-License-Identifier: MIT
// Tests of the translator cache: the built-in locales, translatorForLocale returning null on
// every call without keeping a translator, reset and localizeString building nothing, and the
// retain/release life of the private block.
//
// The block is private, so its life shows in the use counts of two map records: the block's
// locale table is a TMap<TStr,TStr> (as is every translator), and the cache map is a
// TMap<TStr,KESTranslator*>. Both instantiations are the library's own, so a map made here
// shares their records.
#include "kesbase_std/localization/KESTranslatorCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/DebugCapture.h"
#include "tests/support/TStrPrinter.h"
#include "wexautil/TStr.h"
#include "wexautil/hashmap.h"

namespace {

using kesbase_test::DebugCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kDeleting = "Deleting Translator Cache";

// Live TMap<TStr,TStr> objects other than the probe: the block's locale table and translators.
std::uint32_t liveStringTables() {
  const TMap<TStr, TStr> probe;
  return hashmap_info(probe.handle())->useCount - 1;
}

// Live TMap<TStr,KESTranslator*> objects other than the probe: the block's cache map.
std::uint32_t liveTranslatorMaps() {
  const KESTranslatorCache probe;
  return hashmap_info(probe.handle())->useCount - 1;
}

std::vector<std::string> names(const TList<TStr>& list) {
  std::vector<std::string> out;
  for (const TStr& s : list) out.emplace_back(s.toUtf8());
  return out;
}

// Brings the cache to "no block", whatever earlier tests left: release until the block goes.
void destroyBlock() {
  DebugCapture capture;
  for (int i = 0; i < 1000 && capture.messages().empty(); ++i) KESTranslatorCache::release();
  ASSERT_THAT(capture.messages(), ElementsAre(kDeleting));
}

const std::vector<std::string> kLocales = {"cs_CZ", "de_DE", "en_US", "es_ES", "fr_FR", "hu_HU",
                                           "it_IT", "ja_JP", "ko_KR", "pl_PL", "pt_BR", "pt_PT",
                                           "ru_RU", "zh_CN", "zh_TW", "en_CA"};

TEST(KESTranslatorCache, AvailableLocalesInTableOrder) {
  EXPECT_EQ(names(KESTranslatorCache::availableLocales()), kLocales);
  EXPECT_EQ(names(KESTranslatorCache::availableLocales()), kLocales) << "asked again";
  destroyBlock();
}

TEST(KESTranslatorCache, TranslatorForLocaleIsAlwaysNullAndKeepsNothing) {
  destroyBlock();
  const std::uint32_t tables = liveStringTables();
  const std::uint32_t maps = liveTranslatorMaps();
  struct Row {
    const char* locale;
    const char* location;
  };
  // The key is locale ":" location; placeholders in either must not change it.
  const Row rows[] = {
      {"de_DE", "KESBase"}, {"en_CA", "KESBase"}, {"en_US", ""},    {"", ""},
      {"x%2", "y"},         {"%1", "%2"},         {"xx_YY", "a/b"}, {"de_DE", "KESBase"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::Message() << row.locale << ":" << row.location << " round " << round);
      EXPECT_EQ(KESTranslatorCache::translatorForLocale(row.locale, row.location), nullptr);
      EXPECT_EQ(liveTranslatorMaps(), maps + 1) << "the cache map is built once";
      EXPECT_EQ(liveStringTables(), tables + 1) << "only the locale table: no translator kept";
    }
  }
  EXPECT_EQ(KESTranslatorCache::translatorForLocale(TStr(), TStr()), nullptr);

  KESTranslatorCache::reset();
  EXPECT_EQ(liveTranslatorMaps(), maps) << "reset deletes the cache map";
  EXPECT_EQ(liveStringTables(), tables + 1) << "reset keeps the block";
  EXPECT_EQ(names(KESTranslatorCache::availableLocales()), kLocales);
  EXPECT_EQ(KESTranslatorCache::translatorForLocale("fr_FR", "KESBase"), nullptr);
  EXPECT_EQ(liveTranslatorMaps(), maps + 1);

  destroyBlock();
  EXPECT_EQ(liveTranslatorMaps(), maps) << "the final release deletes the cache map";
  EXPECT_EQ(liveStringTables(), tables);
}

TEST(KESTranslatorCache, ResetAndLocalizeStringBuildNothing) {
  destroyBlock();
  const std::uint32_t tables = liveStringTables();
  const std::uint32_t maps = liveTranslatorMaps();
  KESTranslatorCache::reset();
  KESTranslatorCache::reset();
  bool found = true;
  EXPECT_EQ(KESTranslatorCache::localizeString("text", nullptr, &found), "text");
  EXPECT_EQ(liveStringTables(), tables);
  EXPECT_EQ(liveTranslatorMaps(), maps);
}

#if GTEST_HAS_DEATH_TEST
// In a fresh process (the death-test child runs the test from its start) reset is the very
// first call of the cache.
TEST(KESTranslatorCache, ResetAsTheFirstCallOfAProcessBuildsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::uint32_t before = liveStringTables();
        const std::uint32_t mapsBefore = liveTranslatorMaps();
        KESTranslatorCache::reset();
        const bool nothingBuilt =
            liveStringTables() == before && liveTranslatorMaps() == mapsBefore;
        const bool buildsLater = KESTranslatorCache::availableLocales().count() == 16 &&
                                 liveStringTables() == before + 1;
        std::fprintf(stderr, "%s %s\n", nothingBuilt ? "nothing-built" : "reset-built-something",
                     buildsLater ? "builds-later" : "no-block-later");
        std::exit(nothingBuilt && buildsLater ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "nothing-built builds-later");
}
#endif

TEST(KESTranslatorCache, RetainAndReleaseCountUsersOfTheBlock) {
  destroyBlock();
  const std::uint32_t tables = liveStringTables();
  DebugCapture capture;
  KESTranslatorCache::retain();
  EXPECT_EQ(liveStringTables(), tables + 1) << "retain builds the block";
  KESTranslatorCache::retain();
  EXPECT_EQ(KESTranslatorCache::translatorForLocale("de_DE", "KESBase"), nullptr);
  KESTranslatorCache::release();
  EXPECT_THAT(capture.messages(), IsEmpty());
  EXPECT_EQ(liveStringTables(), tables + 1) << "one user left";
  EXPECT_EQ(names(KESTranslatorCache::availableLocales()), kLocales);
  KESTranslatorCache::release();
  EXPECT_THAT(capture.messages(), ElementsAre(kDeleting));
  EXPECT_EQ(liveStringTables(), tables);
}

TEST(KESTranslatorCache, ReleaseWithoutRetainDestroysTheBlockAtOnce) {
  destroyBlock();
  const std::uint32_t tables = liveStringTables();
  const std::uint32_t maps = liveTranslatorMaps();
  {
    DebugCapture capture;
    KESTranslatorCache::release();  // builds the block, count -1, destroys it
    EXPECT_THAT(capture.messages(), ElementsAre(kDeleting));
    EXPECT_EQ(liveStringTables(), tables);
  }
  EXPECT_EQ(names(KESTranslatorCache::availableLocales()), kLocales) << "built again alike";
  EXPECT_EQ(KESTranslatorCache::translatorForLocale("en_US", "KESBase"), nullptr);
  {
    DebugCapture capture;
    KESTranslatorCache::release();  // a block with no user and a cache map
    EXPECT_THAT(capture.messages(), ElementsAre(kDeleting));
  }
  EXPECT_EQ(liveStringTables(), tables);
  EXPECT_EQ(liveTranslatorMaps(), maps);
  EXPECT_EQ(names(KESTranslatorCache::availableLocales()), kLocales)
      << "the same names after the final release";
  destroyBlock();
}

TEST(KESTranslatorCache, LocalizeStringCopiesTheTextAndFindsNothing) {
  KESTranslator translator;
  translator.insert("hello", "hallo", true);
  const TStr texts[] = {TStr(), TStr(""), TStr("hello"), TStr("%1 of %2"), TStr("caf\xC3\xA9")};
  KESTranslator* translators[] = {nullptr, &translator};
  for (const TStr& text : texts) {
    for (KESTranslator* t : translators) {
      SCOPED_TRACE(::testing::Message() << text.toUtf8() << (t ? " with" : " without"));
      for (bool before : {true, false}) {
        bool found = before;
        const TStr result = KESTranslatorCache::localizeString(text, t, &found);
        EXPECT_EQ(result, text);
        EXPECT_EQ(result.isNull(), text.isNull());
        EXPECT_FALSE(found);
      }
      EXPECT_EQ(KESTranslatorCache::localizeString(text, t, nullptr), text);
    }
  }
  EXPECT_EQ(translator.value("hello"), "hallo");
}

// As an object the cache is a map of borrowed translator pointers.
TEST(KESTranslatorCache, CacheObjectsShareTranslatorsAndDeleteNone) {
  const std::uint32_t tables = liveStringTables();
  auto* translator = new KESTranslator;
  translator->insert("k", "v", true);
  {
    KESTranslatorCache cache;
    cache.insert("de_DE:KESBase", translator, true);
    const KESTranslatorCache copy(cache);
    KESTranslatorCache assigned;
    assigned = cache;
    EXPECT_EQ(copy.value("de_DE:KESBase"), translator);
    EXPECT_EQ(assigned.value("de_DE:KESBase"), translator);
    cache.clear();
    EXPECT_EQ(copy.count(), 1);
  }
  EXPECT_EQ(liveStringTables(), tables + 1) << "the translator outlives every cache object";
  EXPECT_EQ(translator->value("k"), "v");
  delete translator;
  EXPECT_EQ(liveStringTables(), tables);
}

}  // namespace

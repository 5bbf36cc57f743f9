// SPDX-License-Identifier: MIT
// KESTranslatorCache: the process's translators, one per locale, and the list of locales they
// may be made for (with aliases such as en_CA for en_US), kept in one private block made on
// first use and destroyed by the last release. Destroying the block allocates nothing, since it
// runs in cleanup paths where a failure must not be raised.
#include "kesbase_std/localization/KESTranslatorCache.h"

#include <cstdint>
#include <memory>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/containers/internal/TMapAccess.h"
#include "kesbase_std/text/StringHelpers.h"
#include "wexautil/TPath.h"
#include "wexautil/WexaUtil.h"

namespace {

constexpr const char* kLocaleList =
    "cs_CZ de_DE en_US es_ES fr_FR hu_HU it_IT ja_JP ko_KR pl_PL pt_BR pt_PT ru_RU zh_CN zh_TW";

struct LocaleAlias {
  const char* alias;
  const char* target;
};
// Ended by a pair whose alias is null.
constexpr LocaleAlias kLocaleAliases[] = {{"en_CA", "en_US"}, {nullptr, nullptr}};

constexpr int kTranslationFiles = 2;

// Made when the library is loaded, so that the release that destroys the block reports without
// allocating: it runs in cleanup paths, where a failure must not be raised.
const TStr kDeletingMessage("Deleting Translator Cache");

}  // namespace

struct KESTranslatorCachePrivate {
  KESTranslatorCache* cache = nullptr;  ///< kept translators, owned; null until first needed
  std::int32_t refCount = 0;
  TMap<TStr, TStr> locales{kesbase_detail::kMapSize};  ///< name → null, or alias → target name

  KESTranslatorCachePrivate() {
    for (const TStr& name : stringSplit(kLocaleList, " ")) locales.insert(name, TStr(), true);
    for (const LocaleAlias* a = kLocaleAliases; a->alias != nullptr; ++a) {
      if (locales.contains(a->target)) locales.insert(a->alias, a->target, true);
    }
  }
  // reset() allocates nothing, so neither does the destruction of the block.
  ~KESTranslatorCachePrivate() { KESTranslatorCache::reset(); }
  KESTranslatorCachePrivate(const KESTranslatorCachePrivate&) = delete;
  KESTranslatorCachePrivate& operator=(const KESTranslatorCachePrivate&) = delete;
};

KESTranslatorCachePrivate* KESTranslatorCache::spd = nullptr;

KESTranslatorCache::KESTranslatorCache() : TMap<TStr, KESTranslator*>(kesbase_detail::kMapSize) {}

KESTranslatorCache::KESTranslatorCache(const KESTranslatorCache& other) = default;

KESTranslatorCache& KESTranslatorCache::operator=(const KESTranslatorCache& other) = default;

KESTranslatorCache::~KESTranslatorCache() = default;

void KESTranslatorCache::create() {
  if (spd == nullptr) spd = new KESTranslatorCachePrivate;
}

KESTranslator* KESTranslatorCache::translatorForLocale(const TStr& locale,
                                                       const TStr& locationName) {
  create();
  if (spd->cache == nullptr) spd->cache = new KESTranslatorCache;
  // One pass: a locale holding "%2" cannot change the key.
  const TStr key = TStr("%1:%2").arg(locale, locationName);
  if (KESTranslator** kept = spd->cache->lookup(key)) return *kept;

  // Owned here until the cache keeps it: building the path may fail, and so may keeping it.
  auto translator = std::make_unique<KESTranslator>();
  const TStr folder = WexaUtil::getWexaFileLocation(kTranslationFiles, locationName);
  const TStr joined = folder + TPath(locale.toUtf8());
  if (!translator->load(TPath(joined))) return nullptr;
  spd->cache->insert(key, translator.get(), true);
  return translator.release();
}

void KESTranslatorCache::reset() {
  if (spd == nullptr || spd->cache == nullptr) return;
  // The map is walked in place, not copied: reset runs when the block is destroyed, from
  // release(), and must not allocate there. The block no longer names the map while its
  // translators go, so a translator's destruction never sees a half-deleted cache.
  const std::unique_ptr<KESTranslatorCache> cache(spd->cache);
  spd->cache = nullptr;
  kesbase_containers::forEachPair(*cache, [](const TStr&, KESTranslator*& translator) {
    delete translator;
    translator = nullptr;
  });
}

void KESTranslatorCache::retain() {
  create();
  ++spd->refCount;
}

void KESTranslatorCache::release() {
  // Without a block, building one to destroy it at once would leave nothing behind but the
  // report: only the report is given, and nothing is allocated.
  if (spd == nullptr) {
    KESBase::logDebug(kDeletingMessage);
    return;
  }
  if (--spd->refCount > 0) return;
  // The block goes however the report ends (a debug handler may throw); its destructor resets
  // while spd still points to it.
  struct DestroyBlock {
    ~DestroyBlock() {
      delete spd;
      spd = nullptr;
    }
  } const destroy;
  KESBase::logDebug(kDeletingMessage);
}

TStr KESTranslatorCache::localizeString(const TStr& text, KESTranslator*, bool* found) {
  if (found != nullptr) *found = false;
  return text;
}

TList<TStr> KESTranslatorCache::availableLocales() {
  create();
  return spd->locales.keys();
}

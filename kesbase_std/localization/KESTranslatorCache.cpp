#include "kesbase_std/localization/KESTranslatorCache.h"

#include <cstdint>

#include "kesbase_std/base/KESBase.h"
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

  auto* translator = new KESTranslator;
  const TStr folder = WexaUtil::getWexaFileLocation(kTranslationFiles, locationName);
  const TStr joined = folder + TPath(locale.toUtf8());
  if (translator->load(TPath(joined))) {
    spd->cache->insert(key, translator, true);
    return translator;
  }
  delete translator;
  return nullptr;
}

void KESTranslatorCache::reset() {
  if (spd == nullptr || spd->cache == nullptr) return;
  const KESTranslatorCache kept(*spd->cache);
  delete spd->cache;
  spd->cache = nullptr;
  for (auto it = kept.begin(); it != kept.end(); ++it) delete *it;
}

void KESTranslatorCache::retain() {
  create();
  ++spd->refCount;
}

void KESTranslatorCache::release() {
  create();
  if (--spd->refCount <= 0) {
    KESBase::logDebug("Deleting Translator Cache");
    delete spd;  // its destructor resets while spd still points to it
    spd = nullptr;
  }
}

TStr KESTranslatorCache::localizeString(const TStr& text, KESTranslator*, bool* found) {
  if (found != nullptr) *found = false;
  return text;
}

TList<TStr> KESTranslatorCache::availableLocales() {
  create();
  return spd->locales.keys();
}

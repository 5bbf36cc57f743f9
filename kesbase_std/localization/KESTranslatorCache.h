// SPDX-License-Identifier: MIT
// KESTranslatorCache: the process-wide entry point of localization. Its static members hand out
// the translator of a locale (keeping those that loaded), list the known locales and localize a
// string; the state they share lives in one private block built on first use and destroyed by
// the release() that brings its count to zero or below.
//
// Allocation failure: std::bad_alloc reaches the caller and nothing leaks. translatorForLocale:
// the block and the empty cache map it built stay (a state they may be in anyway), nothing else
// is kept, and the translator it made is deleted. retain() and availableLocales(): the block
// they built stays, the count is unchanged. localizeString: no result. release() and reset()
// never allocate and never fail: a release that destroys the block reports with a text made
// when the library was loaded, and the kept translators are deleted by walking the cache map in
// place (an exception of the debug handler itself passes on once the block is destroyed).
//
// Thread-safety: none inside. The block, its count, the cache map and the translators are
// changed without synchronisation: callers serialise every call to the static members and keep
// translators out of use while reset() or the final release() may run.
#ifndef KESBASE_STD_LOCALIZATION_KESTRANSLATORCACHE_H
#define KESBASE_STD_LOCALIZATION_KESTRANSLATORCACHE_H

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/localization/KESTranslator.h"
#include "wexautil/TStr.h"

struct KESTranslatorCachePrivate;

/// As an object: a map from keys to translator pointers it does not own (its destructor never
/// deletes a translator).
class KESBASE_API KESTranslatorCache : public TMap<TStr, KESTranslator*> {
 public:
  /// An empty map; the process-wide block is not touched.
  KESTranslatorCache();
  /// Copies the map of pointers: the copy shares the translators and owns none.
  KESTranslatorCache(const KESTranslatorCache& other);
  /// The map of pointers becomes a copy of `other`'s; no translator is copied or deleted.
  KESTranslatorCache& operator=(const KESTranslatorCache& other);
  /// Destroys the map of pointers only.
  ~KESTranslatorCache() override;

  /// The translator kept for (`locale`, `locationName`), or a newly loaded one, or null when
  /// loading fails (always, since KESTranslator::load fails). The pointer is borrowed: valid
  /// until reset() or the final release(); never delete it. Builds the block if needed.
  static KESTranslator* translatorForLocale(const TStr& locale, const TStr& locationName);
  /// Deletes every kept translator and the cache map; never builds the block. Allocates
  /// nothing and never fails.
  static void reset();
  /// Counts a user of the block (building it if needed; when that fails, nothing is counted).
  static void retain();
  /// Drops a user; the release that brings the count to 0 or below destroys the block (after
  /// logDebug("Deleting Translator Cache")). Without a block it gives that report alone: the
  /// block it would build would be destroyed at once. Allocates nothing and never fails (only
  /// the debug handler's own exception passes on, after the block is destroyed).
  static void release();
  /// A copy of `text`; `*found` (when not null) becomes false. `translator` is not consulted and
  /// may be null. Never builds the block.
  static TStr localizeString(const TStr& text, KESTranslator* translator, bool* found);
  /// The known locale names (15 built in plus the alias "en_CA"), in the table's order.
  static TList<TStr> availableLocales();

 private:
  static void create();

  static KESTranslatorCachePrivate* spd;  ///< the shared block; null until first needed
};

#endif  // KESBASE_STD_LOCALIZATION_KESTRANSLATORCACHE_H

// SPDX-License-Identifier: MIT
// KESTranslator: the string table of one locale, a TMap<TStr,TStr> with a load operation. The
// library never reads or writes entries of a translator itself; callers fill and read the table
// through the inherited map interface. load always reports failure, so the translator cache
// never keeps a translator it made.
#ifndef KESBASE_STD_LOCALIZATION_KESTRANSLATOR_H
#define KESBASE_STD_LOCALIZATION_KESTRANSLATOR_H

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/containers/TMap.h"
#include "wexautil/TStr.h"

/// The string table of one locale: a TMap<TStr,TStr> that only its callers fill and read.
/// Its load() always fails, so a translator never holds entries from a file.
class KESBASE_API KESTranslator : public TMap<TStr, TStr> {
 public:
  /// An empty table.
  KESTranslator();
  /// An independent copy of `other`'s table.
  KESTranslator(const KESTranslator& other);
  /// Also a copy: `other` keeps its entries.
  KESTranslator(KESTranslator&& other);
  /// The table becomes a copy of `other`'s; self-assignment changes nothing.
  KESTranslator& operator=(const KESTranslator& other);
  /// Also a copy: `other` keeps its entries.
  KESTranslator& operator=(KESTranslator&& other);
  /// Destroys the table.
  ~KESTranslator() override;

  /// Returns false at once: `path` is not read, nothing is opened, the table is unchanged.
  bool load(const TStr& path);
};

// The translator map instantiation is on the library's boundary: compiled once, in the library.
extern template class KESBASE_API TMap<TStr, KESTranslator*>;

#endif  // KESBASE_STD_LOCALIZATION_KESTRANSLATOR_H

// SPDX-License-Identifier: MIT
// KESTranslator: a string table from a source text to its translation, and the exported
// instantiation of the cache's map of translators. Loading a translation file is not supported:
// load() reports failure and the table stays as it is.
#include "kesbase_std/localization/KESTranslator.h"

template class TMap<TStr, KESTranslator*>;

KESTranslator::KESTranslator() : TMap<TStr, TStr>(kesbase_detail::kMapSize) {}

KESTranslator::KESTranslator(const KESTranslator& other) = default;

// The move forms copy on purpose: the source keeps its table.
KESTranslator::KESTranslator(KESTranslator&& other) : TMap<TStr, TStr>(other) {}  // NOLINT

KESTranslator& KESTranslator::operator=(const KESTranslator& other) = default;

KESTranslator& KESTranslator::operator=(KESTranslator&& other) {  // NOLINT
  TMap<TStr, TStr>::operator=(other);
  return *this;
}

KESTranslator::~KESTranslator() = default;

bool KESTranslator::load(const TStr&) { return false; }

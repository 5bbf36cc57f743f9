// SPDX-License-Identifier: MIT
// KESDictionaryBase: the out-of-line members of the dictionary interface. The interface holds no
// state of its own, so copying one copies nothing and assignment keeps the target's reference
// count and lock, as KESBase's do.
#include "kesbase_std/dictionary/KESDictionaryBase.h"

KESDictionaryBase::KESDictionaryBase() = default;

KESDictionaryBase::KESDictionaryBase(const KESDictionaryBase& other) = default;

KESDictionaryBase& KESDictionaryBase::operator=(const KESDictionaryBase&) { return *this; }

KESDictionaryBase::~KESDictionaryBase() = default;

const TStr KESDictionaryBase::operator[](const TStr& key) const { return get(key); }

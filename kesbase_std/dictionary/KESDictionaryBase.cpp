// SPDX-License-Identifier: MIT
#include "kesbase_std/dictionary/KESDictionaryBase.h"

KESDictionaryBase::KESDictionaryBase() = default;

KESDictionaryBase::KESDictionaryBase(const KESDictionaryBase& other) = default;

KESDictionaryBase& KESDictionaryBase::operator=(const KESDictionaryBase&) { return *this; }

KESDictionaryBase::~KESDictionaryBase() = default;

TStr KESDictionaryBase::operator[](const TStr& key) const { return get(key); }

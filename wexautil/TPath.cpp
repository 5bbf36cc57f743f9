// SPDX-License-Identifier: MIT
// TPath keeps its text exactly as given: it adds a type, not behaviour.
#include "wexautil/TPath.h"

TPath::TPath(const char* utf8) : TStr(utf8) {}

TPath::TPath(const TStr& text) : TStr(text) {}

TPath::~TPath() = default;

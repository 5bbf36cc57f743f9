// SPDX-License-Identifier: MIT
// The umbrella header: every public name of kesbase_std and of the utility library it rests on.
/// \file
#ifndef KESBASE_STD_KESBASE_STD_H
#define KESBASE_STD_KESBASE_STD_H

#include "kesbase_std/KesbaseExport.h"
#include "kesbase_std/Version.h"
#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/base/KESRef.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/containers/TMap.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESDictionaryBase.h"
#include "kesbase_std/dictionary/KESDictionaryList.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/localization/KESTranslator.h"
#include "kesbase_std/localization/KESTranslatorCache.h"
#include "kesbase_std/text/KESTextReport.h"
#include "kesbase_std/text/StringEscaping.h"
#include "kesbase_std/text/StringHelpers.h"
#include "kesbase_std/text/StringListEncoding.h"
#include "wexautil/RecordRegistry.h"
#include "wexautil/TPath.h"
#include "wexautil/TStr.h"
#include "wexautil/WexaUtil.h"
#include "wexautil/hashmap.h"
#include "wexautil/list.h"
#include "wexautil/memory.h"

#endif  // KESBASE_STD_KESBASE_STD_H

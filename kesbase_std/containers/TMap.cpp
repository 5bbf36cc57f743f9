// The exported instantiation of the string table.
#include "kesbase_std/containers/TMap.h"

template class KESBASE_API TMap<TStr, TStr>;

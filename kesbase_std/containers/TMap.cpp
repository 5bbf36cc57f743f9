// The exported instantiation of the string table.
#include "kesbase_std/containers/TMap.h"

template class TMap<TStr, TStr>;

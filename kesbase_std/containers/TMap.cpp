// The exported instantiation of the string table, and the check, at load, that the loaded
// wexautil publishes the hash-map layout this library reads inline.
#include "kesbase_std/containers/TMap.h"

#include "kesbase_std/containers/internal/TMapInline.h"
#include "wexautil/internal/HashMapLayout.h"

template class TMap<TStr, TStr>;

namespace {

struct LayoutCheck {
  LayoutCheck() {
    kesbase_containers::requireLayout(hashmap_layout_version(),
                                      wexautil::internal::kHashMapLayoutVersion);
  }
};
const LayoutCheck layoutCheck;

}  // namespace

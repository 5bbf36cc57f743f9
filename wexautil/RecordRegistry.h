// SPDX-License-Identifier: MIT
// Owners of hook records. A container object may be built in one module (a shared library or
// the program) and destroyed in another; each module keeps its own record per instantiation,
// so the destroying module hands the record back to the module that built it through this
// registry. Only the first build and the last release of a record touch it, plus the rare
// destruction of a container in a module other than its builder's.
/// \file
#ifndef WEXAUTIL_RECORDREGISTRY_H
#define WEXAUTIL_RECORDREGISTRY_H

#include "wexautil/WexaUtilExport.h"

extern "C" {

/// Records `release` as the function that gives up one use of `record`. Thread-safe.
WEXAUTIL_API void record_register(void* record, void (*release)(void* record));
/// Forgets `record` (before it is freed). Thread-safe.
WEXAUTIL_API void record_unregister(void* record);
/// Calls the registered release of `record`; does nothing for an unknown record. The caller
/// holds a use of `record`, so the record stays registered until this call's release runs.
WEXAUTIL_API void record_release(void* record);

}  // extern "C"

#endif  // WEXAUTIL_RECORDREGISTRY_H

// SPDX-License-Identifier: MIT
// WexaUtil: where the product keeps its files.
/// \file
#ifndef WEXAUTIL_WEXAUTIL_H
#define WEXAUTIL_WEXAUTIL_H

#include "wexautil/TStr.h"
#include "wexautil/WexaUtilExport.h"

namespace WexaUtil {

/// Kinds of file location. Only the translation files (2) are used by the library.
enum WexaFileType : int {
  eWexaFileTranslations = 2,
};

/// The folder for the files of `name` of kind `type`, ending in the platform's path separator,
/// so a caller appends a relative path directly. Deterministic: it reads no environment,
/// registry or file. For kind 2 it is `<root>translations<sep><name><sep>` with `<root>`
/// "C:\ProgramData\Wexa\" on Windows and "/usr/share/wexa/" elsewhere. `name` is used as one
/// folder name: path separators, ':' and a name of "." or ".." are replaced by '_', so the result
/// always lies under the root; an empty name gives the kind's folder itself. Other kinds give
/// `<root>files<sep><name><sep>`. Thread-safe.
WEXAUTIL_API TStr getWexaFileLocation(WexaFileType type, const TStr& name);
/// The same for a kind given as a plain number.
inline TStr getWexaFileLocation(int type, const TStr& name) {
  return getWexaFileLocation(static_cast<WexaFileType>(type), name);
}

}  // namespace WexaUtil

#endif  // WEXAUTIL_WEXAUTIL_H

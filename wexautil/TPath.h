// TPath: a TStr that names a file. It keeps its text exactly as given (no normalisation), so a
// TPath can stand wherever a TStr is expected.
#ifndef WEXAUTIL_TPATH_H
#define WEXAUTIL_TPATH_H

#include "wexautil/TStr.h"
#include "wexautil/WexaUtilExport.h"

class WEXAUTIL_API TPath : public TStr {
 public:
  TPath() = default;
  /// A path from a NUL-terminated UTF-8 text (null gives a null path).
  TPath(const char* utf8);  // NOLINT(google-explicit-constructor)
  TPath(const TStr& text);  // NOLINT(google-explicit-constructor)
  TPath(const TPath&) = default;
  TPath& operator=(const TPath&) = default;
  ~TPath() override;
};

#endif  // WEXAUTIL_TPATH_H

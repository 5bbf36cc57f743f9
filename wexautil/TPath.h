// SPDX-License-Identifier: MIT
// TPath: a TStr that names a file. It keeps its text exactly as given (no normalisation), so a
// TPath can stand wherever a TStr is expected.
#ifndef WEXAUTIL_TPATH_H
#define WEXAUTIL_TPATH_H

#include "wexautil/TStr.h"
#include "wexautil/WexaUtilExport.h"

/// A TStr that names a file, its text kept exactly as given.
class WEXAUTIL_API TPath : public TStr {
 public:
  /// A null path.
  TPath() = default;
  /// A path from a NUL-terminated UTF-8 text (null gives a null path).
  TPath(const char* utf8);  // NOLINT(google-explicit-constructor)
  /// A path with `text`'s bytes (a null text gives a null path).
  TPath(const TStr& text);  // NOLINT(google-explicit-constructor)
  /// A copy of the path.
  TPath(const TPath&) = default;
  /// Replaces the text with a copy of `other`'s.
  TPath& operator=(const TPath&) = default;
  /// Releases the text.
  ~TPath() override;
};

namespace std {
/// std::hash<TPath>: the hash of the path's text, as std::hash<TStr> gives it (paths compare
/// as their bytes). Example: std::unordered_set<TPath> seen{TPath("a/b")};
template <>
struct hash<TPath> : hash<TStr> {};
}  // namespace std

#endif  // WEXAUTIL_TPATH_H

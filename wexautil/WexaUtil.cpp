// SPDX-License-Identifier: MIT
// File locations: fixed folders under one root per platform, built from their names only.
#include "wexautil/WexaUtil.h"

namespace WexaUtil {

namespace {

#if defined(_WIN32)
constexpr char kRoot[] = "C:\\ProgramData\\Wexa\\";
constexpr char kSeparator = '\\';
#else
constexpr char kRoot[] = "/usr/share/wexa/";
constexpr char kSeparator = '/';
#endif

/// `name` made safe as one folder name: '/', '\\', ':' and NUL become '_' on every platform
/// (so results do not depend on where they were computed), and "." and ".." become "_" and
/// "__", so the folder can never climb out of its parent.
TStr folderName(const TStr& name) {
  const char* p = name.toUtf8();
  const std::uint32_t size = name.byteLength();
  if ((size == 1 && p[0] == '.') || (size == 2 && p[0] == '.' && p[1] == '.')) {
    return size == 1 ? TStr("_") : TStr("__");
  }
  TStr result;
  result.reserve(size);
  for (std::uint32_t i = 0; i < size; ++i) {
    const char c = p[i];
    result += (c == '/' || c == '\\' || c == ':' || c == '\0') ? '_' : c;
  }
  return result;
}

}  // namespace

TStr getWexaFileLocation(WexaFileType type, const TStr& name) {
  TStr result(kRoot);
  result += type == eWexaFileTranslations ? "translations" : "files";
  result += kSeparator;
  if (!name.isEmpty()) {
    result += folderName(name);
    result += kSeparator;
  }
  return result;
}

}  // namespace WexaUtil

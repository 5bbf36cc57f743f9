// SPDX-License-Identifier: MIT
// The file-location service: fixed folders, names kept inside the root.
#include "wexautil/WexaUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
// Spelled out again because the library's own root constant has internal linkage; a change of root
// there must be repeated here for both platforms.
const std::string kRoot = "C:\\ProgramData\\Wexa\\";
const std::string kSep = "\\";
#else
const std::string kRoot = "/usr/share/wexa/";
const std::string kSep = "/";
#endif

TEST(WexaUtil, FileLocations) {
  struct Row {
    int type;
    std::string name, expected;
  };
  const std::string tr = kRoot + "translations" + kSep;
  const std::string files = kRoot + "files" + kSep;
  // Dots are replaced only when they are the whole name, so "../../etc" loses just its two slashes
  // and becomes ".._.._etc". Kinds 0 and 7 have no enumerator and take the "files" branch.
  const std::vector<Row> rows = {
      {2, "kesbase", tr + "kesbase" + kSep},
      {2, "", tr},
      {2, "de_DE", tr + "de_DE" + kSep},
      {2, "caf\xc3\xa9", tr + "caf\xc3\xa9" + kSep},
      {2, "a/b", tr + "a_b" + kSep},
      {2, "a\\b", tr + "a_b" + kSep},
      {2, "c:x", tr + "c_x" + kSep},
      {2, "../../etc", tr + ".._.._etc" + kSep},
      {2, ".", tr + "_" + kSep},
      {2, "..", tr + "__" + kSep},
      {2, "...", tr + "..." + kSep},  // not a path step: kept
      {2, ".hidden", tr + ".hidden" + kSep},
      {2, std::string("a\0b", 3), tr + "a_b" + kSep},
      {0, "thing", files + "thing" + kSep},
      {7, "", files},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " kind " + std::to_string(row.type));
    // The int kind selects the inline overload, which casts it to the enum. Passing the size keeps
    // the bytes after the NUL in "a\0b".
    const TStr got =
        WexaUtil::getWexaFileLocation(row.type, TStr(row.name.data(), row.name.size()));
    EXPECT_EQ(std::string(got.toUtf8(), got.byteLength()), row.expected);
  }
  // The enumerator selects the exported overload directly, here with a default-constructed name.
  EXPECT_EQ(WexaUtil::getWexaFileLocation(WexaUtil::eWexaFileTranslations, TStr()), tr.c_str());
}

TEST(WexaUtil, CallerAppendsARelativePath) {
  const TStr folder = WexaUtil::getWexaFileLocation(2, "kesbase");
  // No separator is added before "de.qm", so this fails if the folder loses its trailing one.
  EXPECT_EQ(folder + "de.qm", (kRoot + "translations" + kSep + "kesbase" + kSep + "de.qm").c_str());
}

}  // namespace

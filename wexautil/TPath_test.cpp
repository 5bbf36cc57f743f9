// SPDX-License-Identifier: MIT
// TPath keeps its text as given and stands wherever a TStr is expected.
#include "wexautil/TPath.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

TEST(TPath, KeepsItsTextUnchanged) {
  for (const char* text : {"", "a/b/../c", "C:\\dir\\\\file.txt", "/usr/share//x/", "./",
                           "caf\xc3\xa9/\xff", "a path long enough to leave the inline storage"}) {
    SCOPED_TRACE(text);
    const TPath fromUtf8(text);
    const TPath fromTStr(TStr{text});
    EXPECT_STREQ(fromUtf8.toUtf8(), text);
    EXPECT_TRUE(fromUtf8 == fromTStr);
    EXPECT_FALSE(fromUtf8.isNull());
  }
  EXPECT_TRUE(TPath().isNull());
  EXPECT_TRUE(TPath(static_cast<const char*>(nullptr)).isNull());
  EXPECT_TRUE(TPath(TStr()).isNull());
}

TEST(TPath, IsATStr) {
  const TPath path("/usr/share/wexa/");
  const TStr& asText = path;
  EXPECT_EQ(asText + "x", "/usr/share/wexa/x");
  TPath copy(path);
  TPath assigned;
  assigned = copy;
  EXPECT_EQ(assigned, "/usr/share/wexa/");
  // Destroyed through the base: the virtual destructor frees the heap text.
  std::unique_ptr<TStr> owned = std::make_unique<TPath>("a path long enough to be on the heap");
  EXPECT_EQ(owned->length(), 36);
}

}  // namespace

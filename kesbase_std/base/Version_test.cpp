// SPDX-License-Identifier: MIT
// Tests of the version query: the library loaded at run time answers with the numbers of the
// header this test was compiled against (a stale library picked up by the loader fails here),
// and the text and the encoded number spell the same version.
#include "kesbase_std/Version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Version, LoadedLibraryMatchesHeader) {
  EXPECT_EQ(kesbaseVersion(), KESBASE_VERSION);
  ASSERT_NE(kesbaseVersionString(), nullptr);
  EXPECT_STREQ(kesbaseVersionString(), KESBASE_VERSION_STRING);
}

TEST(Version, TextAndNumberAgree) {
  static_assert(KESBASE_VERSION_MINOR < 100 && KESBASE_VERSION_PATCH < 100,
                "the encoded version leaves two decimal digits to minor and patch");
  const int v = kesbaseVersion();
  const std::string spelled = std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) +
                              "." + std::to_string(v % 100);
  EXPECT_EQ(spelled, kesbaseVersionString());
  EXPECT_EQ(v / 10000, KESBASE_VERSION_MAJOR);
}

}  // namespace

// SPDX-License-Identifier: MIT
// A text of 2.2 GB, more characters than a 32-bit position can name: length() saturates at
// 2^31 − 1 instead of turning negative, indexOf reports no match it cannot name, and the
// slices keep working on the part that can be named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "wexautil/TStr.h"

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kBytes = std::size_t{2200} * 1000 * 1000;
constexpr std::size_t kLateB = std::size_t{2150} * 1000 * 1000;  // past 2^31 − 1

// kBytes of 'a', with "b" at 10 and at kLateB and "c" only at kLateB + 1; `lead` replaces the
// first bytes (a two-byte character makes the text non-ASCII).
TStr hugeText(const char* lead) {
  TStr s;
  char* buffer = s.prepareBuffer(kBytes);
  std::memset(buffer, 'a', kBytes);
  std::memcpy(buffer, lead, std::strlen(lead));
  buffer[10] = 'b';
  buffer[kLateB] = 'b';
  buffer[kLateB + 1] = 'c';
  s.commitBuffer(kBytes, false);
  return s;
}

TEST(TStrHuge, PositionsPast32BitsAreNeverNegative) {
  struct Row {
    const char* name;
    const char* lead;
    int bAt;  // the first "b", which a 32-bit position names
  };
  const Row rows[] = {{"ascii", "a", 10}, {"two-byte character first", "\xc3\xa9", 9}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TStr s = hugeText(row.lead);
    ASSERT_EQ(s.byteLength(), kBytes);
    EXPECT_EQ(s.isAscii(), row.lead[0] == 'a');
    EXPECT_EQ(s.length(), kMax);
    EXPECT_EQ(s.indexOf("b"), row.bAt);
    EXPECT_EQ(s.indexOf("b", row.bAt + 1), -1);  // the next lies past 2^31 − 1
    EXPECT_EQ(s.indexOf("c"), -1);
    EXPECT_EQ(s.indexOf("", kMax), kMax);
    EXPECT_EQ(s.at(row.bAt), static_cast<std::uint32_t>('b'));
    EXPECT_EQ(s.mid(row.bAt, 2), TStr("ba"));
    EXPECT_EQ(s.left(3).byteLength(), row.lead[0] == 'a' ? 3u : 4u);
    EXPECT_EQ(s.mid(kMax - 1, 5), TStr("aaaaa"));  // the last position that can be named
  }
}

}  // namespace

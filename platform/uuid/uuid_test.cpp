/*
 * Checks the fixed bits with known bytes, then the shape and distinctness of generated ids.
 */
#include "platform/uuid/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(UUIDTest, VersionAndVariantBitsOverwriteWhateverTheBytesHold) {
  struct Case {
    uint8_t fill;
    const char* want;
  } cases[] = {
      {0x00, "00000000-0000-4000-8000-000000000000"},
      {0xff, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {0x5a, "5a5a5a5a-5a5a-4a5a-9a5a-5a5a5a5a5a5a"},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 16> b;
    b.fill(c.fill);
    EXPECT_EQ(uuid::FormatV4(b), c.want);
  }
}

TEST(UUIDTest, NewIdsAreWellFormedAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto id = uuid::NewV4();
    ASSERT_TRUE(id.ok()) << id.error().message();
    ASSERT_EQ(id->size(), 36u);
    // Digit 14 follows "8-4-" and its dashes and holds the version; digit 19 holds the variant,
    // whose bits 10xx allow only 8, 9, a or b.
    EXPECT_EQ((*id)[14], '4') << *id;
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace

/*
 * Checks that reseeding repeats the generator's sequence and that draws stay in range and cover
 * it.
 */
#include "platform/prng/prng.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PrngTest, SameSeedSameSequenceAndRangeHolds) {
  prng::Seed(42);
  std::vector<uint64_t> a;
  for (int i = 0; i < 50; ++i) a.push_back(prng::Uniform(740));
  prng::Seed(42);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(prng::Uniform(740), a[i]);
  for (uint64_t v : a) EXPECT_LT(v, 740u);
  EXPECT_EQ(prng::Uniform(1), 0u);
}

TEST(PrngTest, EveryValueOfASmallRangeAppears) {
  prng::Seed(7);
  std::vector<int> seen(3);
  for (int i = 0; i < 300; ++i) seen[prng::Uniform(3)]++;
  // 300 draws over 3 values average 100 each, so 50 leaves wide room.
  for (int c : seen) EXPECT_GT(c, 50);
}

}  // namespace

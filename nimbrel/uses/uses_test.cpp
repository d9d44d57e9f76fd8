/*
 * Checks the shape of generated names over random draws, by taking them apart and looking the
 * pieces up in their sources.
 */
#include "nimbrel/uses/uses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nimbrel/nimbrel.h"

namespace {

TEST(UsesTest, RackNameKeepsVendorAndRegion) {
  const std::string alphabet = nimbrel::uses::kRackAlphabet;
  // Nine digits and 26 letters.
  ASSERT_EQ(alphabet.size(), 35u);
  EXPECT_EQ(alphabet.find('0'), std::string::npos);
  const auto& animals = nimbrel::AnimalNames();
  for (int i = 0; i < 200; ++i) {
    std::string name = nimbrel::uses::RackName("aws", "us-east-1");
    const std::string tail = "-aws-us-east-1";
    // Room for the hyphen, three random characters and at least one letter of the animal, which
    // also keeps the subtractions below from wrapping.
    ASSERT_GT(name.size(), tail.size() + 4);
    ASSERT_EQ(name.substr(name.size() - tail.size()), tail) << name;
    // Taken apart from the right, because the region itself contains hyphens.
    std::string head = name.substr(0, name.size() - tail.size());
    std::string random = head.substr(head.size() - 3);
    ASSERT_EQ(head[head.size() - 4], '-') << name;
    for (char c : random) EXPECT_NE(alphabet.find(c), std::string::npos) << name;
    std::string animal = head.substr(0, head.size() - 4);
    EXPECT_NE(std::find(animals.begin(), animals.end(), animal), animals.end()) << name;
  }
}

TEST(UsesTest, EnvironmentNameHasThreeParts) {
  std::string name = nimbrel::uses::EnvironmentName();
  EXPECT_EQ(std::count(name.begin(), name.end(), '-'), 2) << name;
}

}  // namespace

/*
 * Pins the contents of the two word tables and the behaviour of the generators over them. The
 * table tests check size, both ends, spelling, lengths and order; the generator tests cover edge
 * cases, reach and repeatability. Tests that depend on particular draws seed the process-wide prng
 * first, while the shape test holds for whatever state it finds.
 */
#include "nimbrel/nimbrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/prng/prng.h"

namespace {

// Counts characters rather than bytes by leaving out UTF-8 continuation bytes, whose top bits are
// 10. The word with the two-byte letter below has 7 bytes but 6 letters.
size_t Letters(std::string_view w) {
  return static_cast<size_t>(std::count_if(
      w.begin(), w.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// True for an empty word as well, so a minimum length needs its own check.
bool PlainLower(std::string_view w) {
  return std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

TEST(WordTablesTest, Adjectives) {
  const auto& a = nimbrel::PositiveAdjectives();
  ASSERT_EQ(a.size(), 740u);
  EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 4),
            (std::vector<std::string>{"abundant", "accessible", "accomplished", "accurate"}));
  EXPECT_EQ(std::vector<std::string>(a.end() - 4, a.end()),
            (std::vector<std::string>{"worthy", "young", "youthful", "zippy"}));
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(PlainLower(a[i])) << a[i];
    EXPECT_GE(a[i].size(), 3u) << a[i];
    EXPECT_LE(a[i].size(), 15u) << a[i];
    if (i > 0) {
      EXPECT_LT(a[i - 1], a[i]) << "strict order, hence distinct";
    }
  }
}

TEST(WordTablesTest, Animals) {
  const auto& n = nimbrel::AnimalNames();
  ASSERT_EQ(n.size(), 212u);
  EXPECT_EQ(std::vector<std::string>(n.begin(), n.begin() + 4),
            (std::vector<std::string>{"albatross", "alligator", "alpaca", "ant"}));
  EXPECT_EQ(std::vector<std::string>(n.end() - 4, n.end()),
            (std::vector<std::string>{"worm", "wren", "yak", "zebra"}));
  // This table is not fully sorted, so comparing neighbours cannot prove the words distinct; the
  // set's size does.
  EXPECT_EQ(std::set<std::string>(n.begin(), n.end()).size(), n.size());
  std::vector<std::pair<std::string, std::string>> out_of_order;
  // The starting values lie outside the expected range, so the first word replaces both.
  size_t shortest = 99, longest = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    std::string_view w = n[i];
    // The one word allowed outside a to z. Its literal is split because \xb1 followed directly by
    // a would be read as one longer hex escape.
    if (w !=
        "vicu\xc3\xb1"
        "a") {
      EXPECT_TRUE(PlainLower(w)) << w;
    }
    shortest = std::min(shortest, Letters(w));
    longest = std::max(longest, Letters(w));
    if (i > 0 && !(n[i - 1] < w)) out_of_order.emplace_back(n[i - 1], w);
  }
  EXPECT_EQ(shortest, 2u);
  EXPECT_EQ(longest, 12u);
  EXPECT_NE(std::find(n.begin(), n.end(), "ox"), n.end());
  EXPECT_NE(std::find(n.begin(), n.end(), "hippopotamus"), n.end());
  EXPECT_NE(std::find(n.begin(), n.end(),
                      "vicu\xc3\xb1"
                      "a"),
            n.end());
  // Exactly two neighbouring pairs may descend: "goose" sorts after "goldfinch" at the third
  // letter, o against l, and "mouse" after "mosquito", u against s. Sorting the table would fail
  // here, as would any new misplaced word.
  EXPECT_EQ(out_of_order, (std::vector<std::pair<std::string, std::string>>{
                              {"goose", "goldfinch"}, {"mouse", "mosquito"}}));
}

TEST(GeneratorsTest, EdgesAndJoin) {
  // Sources with nothing to choose, or a single choice, make the results fixed without a seed. The
  // word "b-c" shows that a delimiter inside a word is left as it is.
  EXPECT_EQ(nimbrel::NewRandomCharWord(0, "abc")(), "");
  EXPECT_EQ(nimbrel::Generate("-", {}), "");
  EXPECT_EQ(nimbrel::Generate("-", {nimbrel::StaticWord("a"), nimbrel::StaticWord("b-c")}),
            "a-b-c");
  EXPECT_EQ(nimbrel::NewRandomCharWord(5, "z")(), "zzzzz");
  EXPECT_EQ(nimbrel::CreateRandomizer({"only"})(), "only");
}

TEST(GeneratorsTest, EveryCharacterAndWordCanBeDrawn) {
  prng::Seed(7);
  std::set<char> seen;
  auto g = nimbrel::NewRandomCharWord(1, "123456789");
  // Stops as soon as all nine digits have turned up. The chance that a given digit is missing
  // after 2000 uniform draws is (8/9)^2000, below 10^-100, so running out means the draw does not
  // reach it.
  for (int i = 0; i < 2000 && seen.size() < 9; ++i) seen.insert(g()[0]);
  EXPECT_EQ(seen.size(), 9u);
  std::set<std::string> words;
  auto r = nimbrel::CreateRandomizer({"a", "b", "c"});
  for (int i = 0; i < 2000 && words.size() < 3; ++i) words.insert(r());
  EXPECT_EQ(words.size(), 3u);
}

TEST(GeneratorsTest, SameSeedSameNames) {
  prng::Seed(12345);
  std::vector<std::string> first;
  for (int i = 0; i < 5; ++i) first.push_back(nimbrel::Simple());
  // Seeding again restarts the shared sequence, so the names match only if Simple makes the same
  // draws in the same order.
  prng::Seed(12345);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(nimbrel::Simple(), first[static_cast<size_t>(i)]);
}

TEST(SimpleTest, Shape) {
  const auto& adjectives = nimbrel::PositiveAdjectives();
  const auto& animals = nimbrel::AnimalNames();
  for (int i = 0; i < 200; ++i) {
    std::string name = nimbrel::Simple();
    // Splitting at hyphens works because no table word contains one. If the name had none, a would
    // be npos and a + 1 would wrap to 0, so the second search would fail too and the check on b
    // covers both cases.
    size_t a = name.find('-'), b = name.find('-', a + 1);
    ASSERT_NE(b, std::string::npos) << name;
    ASSERT_EQ(name.find('-', b + 1), std::string::npos) << name;
    EXPECT_NE(std::find(adjectives.begin(), adjectives.end(), name.substr(0, a)), adjectives.end());
    EXPECT_NE(std::find(animals.begin(), animals.end(), name.substr(a + 1, b - a - 1)),
              animals.end());
    std::string digits = name.substr(b + 1);
    ASSERT_EQ(digits.size(), 4u) << name;
    for (char c : digits) EXPECT_TRUE(c >= '1' && c <= '9') << name;
  }
}

}  // namespace

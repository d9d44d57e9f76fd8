#include "buildpacks/mutator.h"

#include <gtest/gtest.h>

namespace {

using buildpacks::FormulaBuildpacks;
using buildpacks::Mutator;
using Order = std::vector<std::string>;

std::optional<FormulaBuildpacks> With(std::optional<Order> order) {
  FormulaBuildpacks b;
  b.Builder = "kept";
  b.Order = std::move(order);
  return b;
}

TEST(MutatorTest, InsertPositions) {
  const struct {
    const char* name;
    std::optional<FormulaBuildpacks> start;
    int64_t index;
    std::optional<Order> want;  // nullopt: refused, list unchanged
  } cases[] = {
      {"absent settings at 0", std::nullopt, 0, Order{"P"}},
      {"absent settings at 1", std::nullopt, 1, std::nullopt},
      {"absent order at 0", With(std::nullopt), 0, Order{"P"}},
      {"empty order at 1", With(Order{}), 1, std::nullopt},
      {"front", With(Order{"a", "b"}), 0, Order{"P", "a", "b"}},
      {"middle", With(Order{"a", "b"}), 1, Order{"a", "P", "b"}},
      {"end", With(Order{"a", "b"}), 2, Order{"a", "b", "P"}},
      {"past the end", With(Order{"a", "b"}), 3, std::nullopt},
      {"negative", With(Order{"a", "b"}), -1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = c.start;
    Mutator m(settings);
    auto err = m.Insert(c.index, "P");
    ASSERT_TRUE(settings) << "insert always initialises";
    if (!c.want) {
      EXPECT_EQ(err.message(), "buildpack index out of range");
      const auto before = c.start ? c.start->Order : std::nullopt;
      EXPECT_EQ(settings->Order, before);
      continue;
    }
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(settings->Order, c.want);
    EXPECT_EQ(settings->Builder, c.start ? "kept" : "");
  }
}

TEST(MutatorTest, RemoveTakesTheFirstEqualReference) {
  auto settings = With(Order{"a", "b", "a", "c"});
  Mutator m(settings);
  auto first = m.Remove("a");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 0);
  EXPECT_EQ(settings->Order, (Order{"b", "a", "c"}));
  auto again = m.Remove("a");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 1);
  EXPECT_EQ(settings->Order, (Order{"b", "c"}));

  for (const char* missing : {"A", "a", " b", ""}) {
    SCOPED_TRACE(missing);
    auto none = m.Remove(missing);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), "buildpack not found");
  }
  std::optional<FormulaBuildpacks> absent;
  Mutator empty(absent);
  EXPECT_FALSE(empty.Remove("a").ok());
  EXPECT_FALSE(absent) << "a removal creates nothing";
}

TEST(MutatorTest, BuilderAndAppend) {
  std::optional<FormulaBuildpacks> absent;
  Mutator m(absent);
  m.SetBuilder("heroku/builder:22");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->Builder, "heroku/builder:22");
  EXPECT_FALSE(absent->Order) << "no order list until one is edited";
  EXPECT_FALSE(m.Append("x"));
  EXPECT_FALSE(m.Append("y"));
  EXPECT_EQ(absent->Order, (Order{"x", "y"}));
}

}  // namespace

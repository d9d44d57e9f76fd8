// Region and size descriptions: their texts, including records the server
// sent without their optional parts, and the two orders.
#include "pkg/providers/descriptions.h"

#include <gtest/gtest.h>

namespace {

namespace models = ostrel::models;
using providers::ProviderAccountRegionDescription;
using providers::ProviderAccountSizeDescription;

// Without an error argument the Error field stays unset; an empty string sets it with an empty
// message. The two differ, because Selectable looks only at whether Error is present.
ProviderAccountRegionDescription Region(std::string name, std::string title,
                                        std::optional<std::string> error = std::nullopt) {
  models::ProviderAccountRegion r;
  r.Name = std::move(name);
  r.Title = std::move(title);
  if (error) r.Error = models::ProviderAccountRegionError{.Message = *error};
  return ProviderAccountRegionDescription(r);
}

// Without an amount the whole MonthlyPrice is left unset, not just its amount. The provider header
// is empty and there is no vendor.
ProviderAccountSizeDescription Size(std::string name, std::optional<double> amount) {
  models::ProviderAccountSize s;
  s.Name = std::move(name);
  if (amount) {
    s.MonthlyPrice = models::Price{
        .Amount = *amount, .Currency = models::Currency{.Abbreviation = "USD", .Symbol = "$"}};
  }
  return ProviderAccountSizeDescription(s, {}, std::nullopt);
}

TEST(RegionDescriptionTest, TextSelectableAndReason) {
  const struct {
    ProviderAccountRegionDescription region;
    std::string description;
    bool selectable;
    std::string reason;
  } cases[] = {
      {Region("nyc1", "nyc1"), "nyc1", true, ""},
      {Region("nyc1", "New York 1"), "nyc1: New York 1", true, ""},
      {Region("nyc1", ""), "nyc1: ", true, ""},
      {Region("", ""), "", true, ""},
      {Region("lon1", "London 1", "full"), "lon1: London 1", false, "full"},
      // An error without a message still makes the region unusable.
      {Region("lon1", "lon1", ""), "lon1", false, ""},
  };
  // The description labels each failure, since the checks share the same lines for the whole
  // table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.region.Description(), c.description);
    EXPECT_EQ(c.region.Selectable(), c.selectable);
    EXPECT_EQ(c.region.UnselectableReason(), c.reason);
  }
}

// The capital Z (0x5a) comes before the lower-case letters and the byte 0xc3 after them, so an
// order that ignored case or compared bytes as signed would fail here.
TEST(RegionDescriptionTest, ByNameSortsACopyInByteOrder) {
  providers::ProviderAccountRegionDescriptions regions = {Region("sfo2", ""), Region("ams3", ""),
                                                          Region("Zrh", ""), Region("nyc1", ""),
                                                          Region("\xc3\xa9u", "")};
  auto sorted = regions.ByName();
  std::vector<std::string> names;
  for (const auto& r : sorted) names.push_back(r.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zrh", "ams3", "nyc1", "sfo2", "\xc3\xa9u"}));
  EXPECT_EQ(regions[0].Name, "sfo2") << "the list itself is left as it was";
}

// The inputs are mebibytes, so each unit starts at a power of two twenty lower than its bytes:
// 2^40 of them are 2^60 bytes, or 1E. There is no unit above E, which is why 2^50 gives 1024E.
// 1023 and 1024 sit on either side of the step from M to G.
TEST(SizeDescriptionTest, MemoryTexts) {
  const struct {
    int64_t mib;
    const char* want;
  } cases[] = {
      {0, "0B"},
      {1, "1M"},
      {512, "512M"},
      {1023, "1023M"},
      {1024, "1G"},
      {1536, "1.5G"},
      {2048, "2G"},
      {1100, "1.1G"},
      {1048576, "1T"},
      {1572864, "1.5T"},
      {1073741824, "1P"},
      {int64_t{1} << 40, "1E"},
      {int64_t{1} << 50, "1024E"},  // beyond 64 bits of bytes, still no overflow
      {-512, "-536870912B"},
  };
  for (const auto& c : cases) EXPECT_EQ(providers::MemoryText(c.mib), c.want) << c.mib;
}

// Amounts print in their shortest form, with no padding to cents. The table brackets the change to
// exponent form: 999999 is written out and 1e6 is not, 0.1 is written out and 0.00001 is not.
TEST(SizeDescriptionTest, PriceTexts) {
  const struct {
    std::optional<double> amount;
    const char* want;
  } cases[] = {
      {5, "$5 USD"},       {10.5, "$10.5 USD"},     {0.1, "$0.1 USD"},     {999999, "$999999 USD"},
      {1e6, "$1e+06 USD"}, {0.00001, "$1e-05 USD"}, {15.18, "$15.18 USD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Size("s", c.amount).MonthlyPriceDescription(), c.want);
}

// A size record without its optional parts: the empty forms, never a crash.
TEST(SizeDescriptionTest, MissingPartsGiveEmptyForms) {
  auto bare = Size("bare", std::nullopt);
  EXPECT_EQ(bare.MemoryDescription(), "0B");
  // The zero is the amount of a missing price, and the space is the separator before the empty
  // abbreviation.
  EXPECT_EQ(bare.MonthlyPriceDescription(), "0 ");
  EXPECT_EQ(bare.MonthlyAmount(), 0);
  EXPECT_TRUE(bare.Selectable());
  EXPECT_EQ(bare.UnselectableReason(), "");
  EXPECT_EQ(bare.Description(), "bare");

  // Here the price itself is present and only its currency is missing, a separate branch from the
  // bare size above.
  models::ProviderAccountSize no_currency;
  no_currency.MonthlyPrice = models::Price{.Amount = 7, .Currency = std::nullopt};
  EXPECT_EQ(ProviderAccountSizeDescription(no_currency, {}, std::nullopt).MonthlyPriceDescription(),
            "7 ");

  // The picker's row record holds every member its templates read.
  auto row = providers::SizeRow(bare);
  const auto* r = row.record();
  // The lines below dereference r, so the test has to stop here when the row is no record.
  ASSERT_NE(r, nullptr);
  // The bare size has neither processor nor vendor, yet both nested records must be there for
  // these chained reads to work.
  EXPECT_EQ(r->Get("Processor")->record()->Get("Class")->as_string(), "");
  EXPECT_EQ(r->Get("Vendor")->record()->Get("Title")->as_string(), "");
  EXPECT_EQ(r->Get("MemoryDescription")->as_string(), "0B");
}

// The amounts are distinct once the missing price counts as 0 (0, 12, 24, 48, 1e6). They have to
// be, since equal prices have no fixed order and would make the expected names unreliable.
TEST(SizeDescriptionTest, ByMonthlyPriceIsCheapestFirstWithoutAPriceAsZero) {
  providers::ProviderAccountSizeDescriptions sizes = {
      Size("c", 48), Size("a", 12), Size("free", std::nullopt), Size("b", 24), Size("big", 1e6)};
  auto sorted = sizes.ByMonthlyPrice();
  std::vector<std::string> names;
  for (const auto& s : sorted) names.push_back(s.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"free", "a", "b", "c", "big"}));
  // The original still starts with "c", so the sort worked on a copy.
  EXPECT_EQ(sizes[0].Name, "c");
}

}  // namespace

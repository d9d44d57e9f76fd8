/*
 * Turns the region and size records of a provider account into the texts, orders and template rows
 * that the pickers show. The row functions at the end call the description methods and put the
 * results into a Record under the names the templates read. The sort methods work on a copy, so
 * the caller's list keeps its order. An optional part that is missing becomes an empty text or a
 * zero.
 */
#include "pkg/providers/descriptions.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "platform/strconv/escape.h"

namespace providers {

using strconv::EscapeLine;
using texttemplate::Record;
using texttemplate::Value;

std::string ProviderAccountRegionDescription::Description() const {
  // An empty title differs from a filled name, so it still gets the separator: "nyc1" with no
  // title gives "nyc1: ".
  if (Title == Name) return Title;
  return fmt::format("{}: {}", Name, Title);
}

ProviderAccountRegionDescriptionsByName ProviderAccountRegionDescriptions::ByName() const {
  ProviderAccountRegionDescriptionsByName sorted(begin(), end());
  // The sort is not stable, so regions that share a name may come out in either order.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return sorted;
}

std::string MemoryText(int64_t mebibytes) {
  // In floating point: a count of mebibytes times 2^20 may not fit 64 bits.
  const long double bytes = static_cast<long double>(mebibytes) * 1048576.0L;
  static constexpr struct {
    char letter;
    int shift;
  } kUnits[] = {{'E', 60}, {'P', 50}, {'T', 40}, {'G', 30}, {'M', 20}, {'K', 10}};
  long double value = bytes;
  char letter = 'B';
  // Units run from largest to smallest and the first that fits wins. 1536 mebibytes are 1610612736
  // bytes, below a T but above a G, so value becomes 1.5. Zero and negative counts fit none and
  // stay in bytes.
  for (const auto& u : kUnits) {
    const long double size = std::ldexp(1.0L, u.shift);
    if (bytes >= size) {
      value = bytes / size;
      letter = u.letter;
      break;
    }
  }
  // 1100 mebibytes are about 1.074G and print as 1.1G; 2048 give "2.0", which loses its ".0".
  std::string digits = fmt::format("{:.1f}", static_cast<double>(value));
  if (digits.ends_with(".0")) digits.resize(digits.size() - 2);
  return digits + letter;
}

std::string ProviderAccountSizeDescription::MemoryDescription() const {
  return MemoryText(Memory ? Memory->Quantity : 0);
}

std::string ProviderAccountSizeDescription::MonthlyPriceDescription() const {
  std::string symbol, abbreviation;
  // A price may come without a currency; the amount is then printed with nothing before it and a
  // trailing space.
  if (MonthlyPrice && MonthlyPrice->Currency) {
    symbol = MonthlyPrice->Currency->Symbol;
    abbreviation = MonthlyPrice->Currency->Abbreviation;
  }
  return fmt::format("{}{} {}", symbol, texttemplate::FormatFloat(MonthlyAmount()), abbreviation);
}

ProviderAccountSizeDescriptionsByMonthlyPrice ProviderAccountSizeDescriptions::ByMonthlyPrice()
    const {
  ProviderAccountSizeDescriptionsByMonthlyPrice sorted(begin(), end());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.MonthlyAmount() < b.MonthlyAmount(); });
  return sorted;
}

Value RegionRow(const ProviderAccountRegionDescription& region) {
  Record r;
  r.Set("Name", EscapeLine(region.Name))
      .Set("Title", EscapeLine(region.Title))
      .Set("Description", EscapeLine(region.Description()))
      .Set("Selectable", region.Selectable())
      .Set("UnselectableReason", EscapeLine(region.UnselectableReason()));
  return r;
}

Value SizeRow(const ProviderAccountSizeDescription& size) {
  // Both nested records are set even when the size lacks the part, so a template reading
  // .Processor.Class finds an empty text.
  Record processor;
  processor.Set("Class", EscapeLine(size.Processor ? size.Processor->Class : ""))
      .Set("Count", size.Processor ? size.Processor->Count : 0.0);
  Record vendor;
  vendor.Set("ID", EscapeLine(size.Vendor ? size.Vendor->ID : ""))
      .Set("Title", EscapeLine(size.Vendor ? size.Vendor->Title : ""));
  Record r;
  r.Set("Name", EscapeLine(size.Name))
      .Set("Category", EscapeLine(size.Category))
      .Set("Description", EscapeLine(size.Description()))
      .Set("Selectable", size.Selectable())
      .Set("UnselectableReason", EscapeLine(size.UnselectableReason()))
      .Set("MemoryDescription", size.MemoryDescription())
      .Set("MonthlyPriceDescription", EscapeLine(size.MonthlyPriceDescription()))
      .Set("Processor", std::move(processor))
      .Set("Vendor", std::move(vendor));
  return r;
}

Value VendorRow(const Vendor& vendor) {
  Record r;
  r.Set("ID", vendor.ID).Set("Title", vendor.Title).Set("PromptTitle", vendor.PromptTitle);
  return r;
}

}  // namespace providers

// Regions and machine sizes of a provider account as the pickers show
// them: a text for each, whether it may be chosen and why not, and the
// orders the pickers list them in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/datacenters.h"
#include "pkg/providers/vendors.h"
#include "platform/template/value.h"

namespace providers {

struct ProviderAccountRegionDescription : ostrel::models::ProviderAccountRegion {
  ProviderAccountRegionDescription() = default;
  explicit ProviderAccountRegionDescription(ostrel::models::ProviderAccountRegion r)
      : ostrel::models::ProviderAccountRegion(std::move(r)) {}

  // The title alone when it is the name, else "name: title".
  std::string Description() const;
  bool Selectable() const { return !Error.has_value(); }
  std::string UnselectableReason() const { return Error ? Error->Message : ""; }
};

using ProviderAccountRegionDescriptionsByName = std::vector<ProviderAccountRegionDescription>;

struct ProviderAccountRegionDescriptions : std::vector<ProviderAccountRegionDescription> {
  using std::vector<ProviderAccountRegionDescription>::vector;
  // A sorted copy, ascending byte order of the names.
  ProviderAccountRegionDescriptionsByName ByName() const;
};

struct ProviderAccountSizeDescription : ostrel::models::ProviderAccountSize {
  ProviderAccountSizeDescription() = default;
  ProviderAccountSizeDescription(ostrel::models::ProviderAccountSize size,
                                 ostrel::models::ProviderAccountHeader provider,
                                 std::optional<providers::Vendor> vendor)
      : ostrel::models::ProviderAccountSize(std::move(size)),
        Provider(std::move(provider)),
        Vendor(std::move(vendor)) {}

  // The account the size was listed for.
  ostrel::models::ProviderAccountHeader Provider;
  // That account's vendor; none when the account names no known vendor.
  std::optional<providers::Vendor> Vendor;

  std::string Description() const { return Name; }
  bool Selectable() const { return !Error.has_value(); }
  std::string UnselectableReason() const { return Error ? Error->Message : ""; }
  // 1024-based: "512M", "1.5G", "2G"; "0B" without memory.
  std::string MemoryDescription() const;
  // "$5 USD"; the parts that are missing are left empty.
  std::string MonthlyPriceDescription() const;
  // 0 without a price.
  double MonthlyAmount() const { return MonthlyPrice ? MonthlyPrice->Amount : 0; }
};

using ProviderAccountSizeDescriptionsByMonthlyPrice = std::vector<ProviderAccountSizeDescription>;

struct ProviderAccountSizeDescriptions : std::vector<ProviderAccountSizeDescription> {
  using std::vector<ProviderAccountSizeDescription>::vector;
  // A sorted copy, cheapest first; equal prices come in no fixed order.
  ProviderAccountSizeDescriptionsByMonthlyPrice ByMonthlyPrice() const;
};

// The memory text of a count of mebibytes.
std::string MemoryText(int64_t mebibytes);

// What the picker templates see. Texts from the server are escaped for
// the terminal here; the records themselves keep them as sent.
texttemplate::Value RegionRow(const ProviderAccountRegionDescription& region);
texttemplate::Value SizeRow(const ProviderAccountSizeDescription& size);
texttemplate::Value VendorRow(const Vendor& vendor);

}  // namespace providers

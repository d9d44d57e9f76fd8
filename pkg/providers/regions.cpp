// The regions and sizes of a provider account, and their pickers.
#include <fmt/core.h>

#include <algorithm>

#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/templates.h"
#include "pkg/providers/providers_impl.h"
#include "platform/prompt/prompt.h"
#include "platform/strconv/escape.h"

namespace providers {

namespace ops = ostrel::client::operations;

namespace {

constexpr char kRegionActive[] =
    "{{if .Selectable }}{{.Description | blue}}{{else}}{{.Description | red}}{{end}}";
constexpr char kRegionInactive[] = "{{.Description}}";
constexpr char kRegionDetails[] =
    "{{if not .Selectable }}{{.Description}}: {{.UnselectableReason | red}}{{end}}";

constexpr char kSizeActive[] =
    "{} {{{{ ( .Category | underline ) | faint | underline }}}} {{{{ ( .Name | underline ) | "
    "faint | underline }}}} {{{{ print (print .Processor.Count .Processor.Class) \" \" "
    ".MemoryDescription \" RAM \" (print .Vendor.Title \" /mo: \" | faint | underline) "
    "(.MonthlyPriceDescription | red | underline) | underline }}}}";
constexpr char kSizeInactive[] =
    "{} {{{{ .Category | faint }}}} {{{{ .Name | faint }}}} {{{{ print (print .Processor.Count "
    ".Processor.Class) \" \" .MemoryDescription \" RAM \" (print .Vendor.Title \" /mo: \" | "
    "faint) .MonthlyPriceDescription }}}}";
constexpr char kSizeDetails[] = "{{if not .Selectable }}{{.UnselectableReason | red}}{{end}}";

}  // namespace

errors::Result<ProviderAccountRegionDescriptions> Providers::ListRegions(
    const context::Context& ctx, const std::string& provider_id) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveProviderAccountRegionsParams p;
  p.Context = ctx;
  p.ID = provider_id;
  auto r = call->svc.Operations->RetrieveProviderAccountRegions(&p, call->auth);
  if (!r.ok()) return r.error();
  ProviderAccountRegionDescriptions out;
  for (const auto& region : r->Payload) {
    if (region) out.emplace_back(*region);
  }
  return out;
}

errors::Result<ProviderAccountSizeDescriptions> Providers::ListSizes(
    const context::Context& ctx, const ProviderAccountHeader& provider, const std::string& region) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveProviderAccountRegionSizesParams p;
  p.Context = ctx;
  p.ID = provider.ID;
  p.Region = region;
  auto r = call->svc.Operations->RetrieveProviderAccountRegionSizes(&p, call->auth);
  if (!r.ok()) return r.error();
  const auto vendor = VendorByID(provider.Vendor);
  ProviderAccountSizeDescriptions out;
  for (const auto& size : r->Payload) {
    if (size) out.emplace_back(*size, provider, vendor);
  }
  return out;
}

errors::Result<ProviderAccountRegionDescription> Providers::PickRegionUI(
    const context::Context& ctx, const std::string& provider_id) {
  auto regions = ListRegions(ctx, provider_id);
  if (!regions.ok()) return regions.error();
  // A list nobody could confirm would wait for an interruption.
  if (regions->empty()) {
    return errors::New(fmt::format("no regions available for provider account {}", provider_id));
  }
  auto rows = regions->ByName();
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return b.Name < a.Name; });

  prompt::Select picker{.label = "Region"};
  for (const auto& region : rows) picker.items.push_back(RegionRow(region));
  picker.templates.active = kRegionActive;
  picker.templates.inactive = kRegionInactive;
  picker.templates.details = kRegionDetails;
  picker.templates.selected =
      commonflags::SelectedWithPropertyNameTemplate("Region", ".Description");
  auto choice = picker.Run(io_);
  if (!choice.ok()) return choice.error();
  return rows[static_cast<size_t>(*choice)];
}

errors::Result<ProviderAccountSizeDescription> Providers::PickSizeUI(
    const context::Context& ctx, const ProviderAccountHeader& provider, const std::string& region) {
  auto sizes = ListSizes(ctx, provider, region);
  if (!sizes.ok()) return sizes.error();
  if (sizes->empty()) {
    return errors::New(fmt::format("no sizes available for provider account {}",
                                   strconv::EscapeLine(provider.ID)));
  }
  auto rows = sizes->ByMonthlyPrice();

  const std::string icon = prompt::IconTemplate(prompt::kIconSelect);
  prompt::Select picker{.label = "Size"};
  for (const auto& size : rows) picker.items.push_back(SizeRow(size));
  picker.templates.active = fmt::format(kSizeActive, icon);
  picker.templates.inactive = fmt::format(kSizeInactive, icon);
  picker.templates.details = kSizeDetails;
  picker.templates.selected = commonflags::SelectedWithPropertyNameTemplate("Size", ".Name");
  auto choice = picker.Run(io_);
  if (!choice.ok()) return choice.error();
  return rows[static_cast<size_t>(*choice)];
}

}  // namespace providers

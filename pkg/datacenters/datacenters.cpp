/*
 * Reads the user's racks from the server once, keeps them in a shared list, and answers lookups,
 * the picker and the printed listing from it. FindName, FindID, PickUI and ListUI go through List,
 * which calls the API only while the cache is empty. Creation empties the cache, so the next List
 * after it reads afresh. Holders of an earlier list keep it alive through their shared pointer,
 * and lookups return copies of single records.
 */
#include <fmt/core.h>

#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/messages.h"
#include "pkg/commands/commonflags/templates.h"
#include "pkg/datacenters/datacenters_impl.h"
#include "platform/color/color.h"
#include "platform/prompt/prompt.h"
#include "platform/strconv/escape.h"

namespace datacenters {

namespace ops = ostrel::client::operations;

namespace {

// PickUI recognises this row by its position, 0, not by its text, so a rack with the same name can
// still be picked.
constexpr char kNewRack[] = "[New rack]";

// Compares the chosen field exactly, case included. If several racks match, the first in list
// order wins.
std::optional<DatacenterHeader> Scan(const std::vector<DatacenterHeader>& racks,
                                     std::string DatacenterHeader::*field,
                                     const std::string& text) {
  for (const auto& r : racks) {
    if (r.*field == text) return r;
  }
  return std::nullopt;
}

// The attributes of one line of the listing.
statusprint::Attributes ListedAttributes(const DatacenterHeader& r,
                                         const providers::Accounts& accounts, bool show_ids,
                                         bool include_metrics) {
  using statusprint::Printable;
  // A rack without a provider account id gets a star after its vendor: "abc" is shown as "abc*".
  statusprint::Attributes a{
      {"vendor", r.ProviderVendor + (r.ProviderAccountID.empty() ? "*" : "")},
      {"region", r.ProviderRegion},
      {"size", r.SizeName},
  };
  if (show_ids) a.emplace("id", r.ID);
  if (include_metrics) {
    // Metrics can be missing for a single rack, so both columns are filled either way. A usage of
    // 250 out of 1000 reads "250/1000m" under cpu.
    if (r.LastMetric) {
      a.emplace("cpu", fmt::format("{}/{}m", r.LastMetric->CPUUsage, r.LastMetric->CPUTotal));
      a.emplace("memory",
                fmt::format("{}/{}mb", r.LastMetric->MemoryUsage, r.LastMetric->MemoryTotal));
    } else {
      a.emplace("cpu", "<unavailable>");
      a.emplace("memory", "<unavailable>");
    }
  }
  // A rack whose account is not among the user's accounts simply has no provider attribute.
  if (auto account = providers::FindID(accounts, r.ProviderAccountID)) {
    a.emplace("provider", account->Name);
  }
  // Shown only while a switch is under way or stuck: an empty status and READY both leave it out.
  if (!r.SwitchingStatus.empty() && r.SwitchingStatus != "READY") {
    a.emplace("update-status", fmt::format(" {} {} ", r.SwitchingStatus, r.SwitchingStatusDetail));
  }
  if (!r.RuntimeVersion.empty()) a.emplace("runtime", r.RuntimeVersion);
  if (r.RecommendedRuntimeVersion) {
    a.emplace(Printable::Colored(color::kBlue, "recommended-upgrade"),
              Printable::Colored(color::kYellow, *r.RecommendedRuntimeVersion));
  }
  return a;
}

}  // namespace

// Keeps one name per rack, duplicates included, because PickUI turns a row's position back into an
// index of the same list.
std::vector<std::string> Names(const std::vector<DatacenterHeader>& racks) {
  std::vector<std::string> names;
  names.reserve(racks.size());
  for (const auto& r : racks) names.push_back(r.Name);
  return names;
}

// The stream is held by reference and must outlive this object.
Datacenters::Datacenters(iostreams::IOStreams& io, ostrelcommons::Api api,
                         std::shared_ptr<providers::Manager> providers, Options options)
    : io_(io),
      status_(io.Out()),
      providers_(std::move(providers)),
      api_(std::move(api)),
      options_(std::move(options)) {
  // CreateUI calls new_id without testing it for empty, so it is settled here. An empty sleep
  // stays empty, since WaitReady tests for that itself.
  options_.new_id = ostrelcommons::OrNewV4(std::move(options_.new_id));
}

std::shared_ptr<Datacenters> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                                 std::shared_ptr<providers::Manager> providers) {
  return std::make_shared<Datacenters>(io, std::move(api), std::move(providers));
}

errors::Result<RackList> Datacenters::List(const context::Context& ctx, bool include_metrics) {
  // One read per command: a later call gets this list whatever it asks.
  if (cache_) return cache_;
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveDatacentersParams p;
  p.Context = ctx;
  p.IncludeMetrics = include_metrics;
  auto r = call->svc.Operations->RetrieveDatacenters(&p, call->auth);
  if (!r.ok()) return r.error();
  auto racks = std::make_shared<std::vector<DatacenterHeader>>();
  racks->reserve(r->Payload.size());
  // Null entries in the reply are skipped, so the list can be shorter than the payload and its
  // readers need no null test.
  for (const auto& rack : r->Payload) {
    if (rack) racks->push_back(*rack);
  }
  // Set only after a successful read: a failure leaves the cache empty and the next call asks the
  // server again.
  cache_ = std::move(racks);
  return cache_;
}

errors::Result<std::optional<DatacenterHeader>> Datacenters::FindName(const context::Context& ctx,
                                                                      const std::string& name) {
  auto racks = List(ctx, false);
  if (!racks.ok()) return racks.error();
  return Scan(**racks, &DatacenterHeader::Name, name);
}

errors::Result<std::optional<DatacenterHeader>> Datacenters::FindID(const context::Context& ctx,
                                                                    const std::string& id) {
  auto racks = List(ctx, false);
  if (!racks.ok()) return racks.error();
  return Scan(**racks, &DatacenterHeader::ID, id);
}

// An id match wins over another rack's equal name. A failed read is returned at once, without
// trying the name; otherwise both lookups share one read through the cache.
errors::Result<std::optional<DatacenterHeader>> Datacenters::FindNameID(
    const context::Context& ctx, const std::string& id_or_name) {
  auto by_id = FindID(ctx, id_or_name);
  if (!by_id.ok() || *by_id) return by_id;
  return FindName(ctx, id_or_name);
}

errors::Result<DatacenterHeader> Datacenters::PickUI(const context::Context& ctx) {
  auto racks = List(ctx, false);
  if (!racks.ok()) return racks.error();
  // The picker's rows stay with it: creation below replaces the cache.
  RackList shown = *racks;
  // The extra first row shifts the racks by one: rack i stands in row i + 1, so choice 3 returns
  // (*shown)[2]. Rows hold escaped names, but the record returned is the untouched one.
  std::vector<std::string> rows = {kNewRack};
  for (const auto& name : Names(*shown)) rows.push_back(strconv::EscapeLine(name));
  prompt::Select picker{.label = "Rack", .items = prompt::Select::Texts(rows)};
  picker.templates.selected = commonflags::SelectedTemplate("Rack");
  auto choice = picker.Run(io_);
  if (!choice.ok()) return choice.error();
  // Four empty texts make CreateUI ask for everything.
  if (*choice == 0) return CreateUI(ctx, "", "", "", "");
  return (*shown)[static_cast<size_t>(*choice - 1)];
}

// Accounts are read first because each row looks up its provider's name there; if either read
// fails, nothing is printed.
errors::Error Datacenters::ListUI(const context::Context& ctx, bool show_ids,
                                  bool include_metrics) {
  auto accounts = providers_->List(ctx);
  if (!accounts.ok()) return accounts.error();
  auto racks = List(ctx, include_metrics);
  if (!racks.ok()) return racks.error();
  if ((*racks)->empty()) {
    commonflags::UnfortunateMessage(
        io_, "Unfortunately, you have no racks, try running: tolv help racks create");
    return {};
  }
  // Follows rows written, not racks read: a list holding only public market racks passes the test
  // for empty above, yet prints no row and no closing blank line.
  bool printed = false;
  for (const auto& r : **racks) {
    // The shared market's racks are everybody's; the listing is the user's.
    if (r.PublicMarket) continue;
    // A READY rack shows just a space between name and attributes. Otherwise status and detail go
    // there: "r1" with "BUSY" and "step 2" starts its line with "r1 BUSY step 2 ".
    const std::string state = r.Status == "READY"
                                  ? " "
                                  : fmt::format(" {} {} ", strconv::EscapeLine(r.Status),
                                                strconv::EscapeLine(r.StatusDetail));
    io_.Printf(
        "{}{}{}\n", strconv::EscapeLine(r.Name), state,
        statusprint::FormatAttributes(ListedAttributes(r, *accounts, show_ids, include_metrics)));
    printed = true;
  }
  if (printed) io_.Printf("\n");
  return {};
}

}  // namespace datacenters

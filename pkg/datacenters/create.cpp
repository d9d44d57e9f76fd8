// Rack creation: the four choices, the request, and the wait until the
// platform reports the rack ready.
#include <fmt/core.h>

#include <thread>

#include "nimbrel/uses/uses.h"
#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/messages.h"
#include "pkg/commands/commonflags/templates.h"
#include "pkg/datacenters/datacenters_impl.h"
#include "pkg/ostrelcommons/refusals.h"
#include "platform/prompt/prompt.h"
#include "platform/strconv/escape.h"
#include "platform/uuid/uuid.h"

namespace datacenters {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// The pause between two reads of the rack list in WaitReady. It comes on top of the time each read
// takes, and a sleep given in the options receives the same value.
constexpr std::chrono::milliseconds kPollInterval{250};

}  // namespace

// The order of the questions matters: the region picker needs the account's id, the proposed name
// is built from vendor and region, and the size picker takes both account and region. A failed or
// abandoned question returns before the request is built, so no rack has been asked for by then.
errors::Result<DatacenterHeader> Datacenters::CreateUI(const context::Context& ctx,
                                                       const std::string& name,
                                                       const std::string& provider_account_name,
                                                       const std::string& region,
                                                       const std::string& size) {
  // Dropped before the first question, so even a creation given up halfway makes the next List
  // read from the server again.
  InvalidateCache();

  providers::ProviderAccountHeader account;
  if (!provider_account_name.empty()) {
    auto found = providers_->RequireName(ctx, provider_account_name);
    if (!found.ok()) return found.error();
    account = *found;
  } else {
    auto picked = providers_->PickUI(ctx);
    if (!picked.ok()) return picked.error();
    account = *picked;
    commonflags::InformationQuote(io_, "Resuming rack creation");
  }

  std::string region_name = region;
  if (region_name.empty()) {
    auto picked = providers_->PickRegionUI(ctx, account.ID);
    if (!picked.ok()) return picked.error();
    // The pick itself can succeed and still yield a region that carries an error, so both are
    // tested. A region passed in as an argument skips this test.
    if (picked->Error) {
      return errors::New(fmt::format("Error found in selected region: {}",
                                     strconv::EscapeLine(picked->Error->Message)));
    }
    region_name = picked->Name;
    commonflags::InformationQuote(io_, "Resuming rack creation");
  }

  std::string rack_name = name;
  if (rack_name.empty()) {
    prompt::Prompt p{.label = "Name",
                     .default_value = nimbrel::uses::RackName(account.Vendor, region_name),
                     .templates = {.success = commonflags::SuccessTemplate("Name")}};
    auto answer = p.Run(io_);
    if (!answer.ok()) return answer.error();
    rack_name = *answer;
  }

  std::string size_name = size;
  if (size_name.empty()) {
    // An unusable size is sent all the same: the server has the last word.
    auto picked = providers_->PickSizeUI(ctx, account, region_name);
    if (!picked.ok()) return picked.error();
    size_name = picked->Name;
  }

  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto id = options_.new_id();
  if (!id.ok()) return id.error();

  ops::CreateDatacenterParams p;
  p.Context = ctx;
  p.ID = *id;
  p.Datacenter = models::NewDatacenter{
      .Name = rack_name, .ProviderAccountID = account.ID, .Region = region_name, .Size = size_name};
  auto r = call->svc.Operations->CreateDatacenter(&p, call->auth);
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::CreateDatacenterConflict,
                                        ops::CreateDatacenterUnprocessableEntity>(r.error());
  }
  // From here on the name in the server's reply counts, not rack_name: WaitReady looks the rack up
  // by it.
  io_.Printf("Provisioning Rack {}\n", strconv::EscapeLine(r->Payload.Name));
  return WaitReady(ctx, r->Payload);
}

// Polls until the rack's row says READY; there is no limit on the rounds, and a failed read ends
// the wait without a retry. The caller gets the record from the creation reply, so its status
// fields date from then.
errors::Result<DatacenterHeader> Datacenters::WaitReady(const context::Context& ctx,
                                                        const DatacenterHeader& created) {
  for (;;) {
    // Without this, FindName would search the same kept list each round and the status could never
    // change.
    InvalidateCache();
    auto found = FindName(ctx, created.Name);
    if (!found.ok()) return found.error();
    // The platform keeps a rack it accepted; one that went missing will
    // not become ready, so waiting on would never end.
    if (!*found) {
      return errors::New(
          fmt::format("rack {} is no longer in the rack list", strconv::EscapeLine(created.Name)));
    }
    status_.PrintChangedStatus((*found)->Status, (*found)->StatusDetail);
    if ((*found)->Status == "READY") return created;
    // Tested after the status, so a rack found READY is returned even when the context has just
    // ended.
    if (auto err = ctx.Err()) return err;
    if (options_.sleep) {
      options_.sleep(kPollInterval);
    } else {
      std::this_thread::sleep_for(kPollInterval);
    }
  }
}

}  // namespace datacenters

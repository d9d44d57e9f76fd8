// Deletion, upgrade and resize of an existing rack.
#include <fmt/core.h>

#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/confirm.h"
#include "pkg/datacenters/datacenters_impl.h"
#include "pkg/ostrelcommons/refusals.h"
#include "platform/strconv/escape.h"

namespace datacenters {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// A platform rack may name no account at all: then there is no id to show.
errors::Error AccountNotFound(const DatacenterHeader& rack) {
  const std::string name = strconv::EscapeLine(rack.Name);
  if (rack.ProviderAccountID.empty()) {
    return errors::New(fmt::format("provider account of rack {} not found", name));
  }
  return errors::New(fmt::format("provider account {} of rack {} not found",
                                 strconv::EscapeLine(rack.ProviderAccountID), name));
}

}  // namespace

// Gives one of three outcomes that callers must test in this order: an error, an empty optional,
// or a rack. With a name, the answer of FindNameID is passed on unchanged; without one the user
// picks.
errors::Result<std::optional<DatacenterHeader>> Datacenters::Resolve(const context::Context& ctx,
                                                                     const std::string& name) {
  if (!name.empty()) return FindNameID(ctx, name);
  auto picked = PickUI(ctx);
  if (!picked.ok()) return picked.error();
  // The rack picked, not the first one of its name; a platform rack has
  // no id to look it up by and is refused as it is.
  if (picked->ID.empty()) return std::optional<DatacenterHeader>(*picked);
  // The picked header is looked up again by ID, and a match or an error is returned as it came.
  // When the lookup yields nothing, the picked header itself is returned, so this path never ends
  // in an empty optional.
  auto found = FindID(ctx, picked->ID);
  if (!found.ok() || *found) return found;
  return std::optional<DatacenterHeader>(*picked);
}

// Begin comes first, so a failure there ends the command before a picker or question is shown. The
// call object it gives also supplies the service and the auth for the request at the end.
errors::Error Datacenters::DeleteUI(const context::Context& ctx, bool force,
                                    const std::string& name) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto rack = Resolve(ctx, name);
  if (!rack.ok()) return rack.error();
  // Resolve is empty only after a lookup by name, so the name printed here is never the empty one
  // that opens the picker.
  if (!*rack) return errors::New(fmt::format("rack {} does not exists", name));
  // Refused before the question below, so nobody confirms a deletion that cannot be sent. force
  // skips the question but not this check.
  if ((*rack)->ID.empty()) return errors::New("you cannot delete Corvalen racks");
  if (!force) {
    if (auto err = commonflags::ConfirmDestructiveAction(io_, "destroy this rack?")) return err;
  }
  ops::DeleteDatacenterParams p;
  p.Context = ctx;
  p.ID = (*rack)->ID;
  auto r = call->svc.Operations->DeleteDatacenter(&p, call->auth);
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::DeleteDatacenterConflict,
                                        ops::DeleteDatacenterNotFound>(r.error());
  }
  // Printed once the request has returned without an error; nothing here waits for the rack to be
  // gone.
  io_.Printf("Rack {} deleting\n", strconv::EscapeLine((*rack)->Name));
  return {};
}

errors::Error Datacenters::UpgradeUI(const context::Context& ctx, const std::string& name,
                                     const std::string& runtime_version) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto rack = Resolve(ctx, name);
  if (!rack.ok()) return rack.error();
  if (!*rack) return errors::New(fmt::format("racks {} does not exists", name));
  if ((*rack)->ID.empty()) return errors::New("you cannot configure Corvalen racks");
  // The upgrade needs the account only to exist: nothing of it goes into the request. Racks
  // without an ID have been turned away by now.
  auto account = providers_->FindID(ctx, (*rack)->ProviderAccountID);
  if (!account.ok()) return account.error();
  if (!*account) return AccountNotFound(**rack);

  std::string version = runtime_version;
  // Only this exact word is translated. Another version string goes to the server as typed, with
  // no check here.
  if (version == "recommended") {
    const auto& recommended = (*rack)->RecommendedRuntimeVersion;
    // An unset recommendation and an empty one mean the same, and the command ends with the
    // current version in its message and no request sent.
    if (!recommended || recommended->empty()) {
      return errors::New(
          fmt::format("nothing to upgrade, Racks is already at the recommended runtime version {}",
                      (*rack)->RuntimeVersion));
    }
    version = *recommended;
  }
  return Update(ctx, *call, **rack, models::DatacenterChanges{.RuntimeVersion = version},
                "upgrading");
}

errors::Error Datacenters::ResizeUI(const context::Context& ctx, const std::string& name,
                                    const std::string& size_name) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto rack = Resolve(ctx, name);
  if (!rack.ok()) return rack.error();
  if (!*rack) return errors::New("rack not found");
  auto account = providers_->FindID(ctx, (*rack)->ProviderAccountID);
  if (!account.ok()) return account.error();
  if (!*account) return AccountNotFound(**rack);

  // A size given by name skips the picker. Otherwise the picker needs both the account and the
  // rack's region, which is why the account is resolved first.
  std::string size = size_name;
  if (size.empty()) {
    auto picked = providers_->PickSizeUI(ctx, **account, (*rack)->ProviderRegion);
    if (!picked.ok()) return picked.error();
    size = picked->Name;
  }
  models::DatacenterChanges changes;
  // SizeName is set only for a non-empty size, so an empty string is never sent as the new size.
  if (!size.empty()) changes.SizeName = size;
  if ((*rack)->ID.empty()) return errors::New("you cannot configure Corvalen racks");

  return Update(ctx, *call, **rack, changes, "resizing");
}

// Common end of UpgradeUI and ResizeUI. The caller must have refused racks with an empty ID, as
// the ID is what addresses the request. doing is printed unescaped, unlike the name, so it should
// stay a fixed word: "upgrading" gives "Rack web upgrading".
errors::Error Datacenters::Update(const context::Context& ctx, const Call& call,
                                  const DatacenterHeader& rack,
                                  const ostrel::models::DatacenterChanges& changes,
                                  std::string_view doing) {
  ops::UpdateDatacenterParams p;
  p.Context = ctx;
  p.ID = rack.ID;
  p.Datacenter = changes;
  auto r = call.svc.Operations->UpdateDatacenter(&p, call.auth);
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::UpdateDatacenterConflict,
                                        ops::UpdateDatacenterNotFound>(r.error());
  }
  io_.Printf("Rack {} {}\n", strconv::EscapeLine(rack.Name), doing);
  return {};
}

}  // namespace datacenters

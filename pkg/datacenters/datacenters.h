// Racks (datacenters in the API): the user's rack list, read once per
// command and kept, lookups by id or name, the picker whose first entry
// creates a rack, the listing, creation with its status wait, deletion,
// upgrade, resize and the debugging kit.
//
// Lookups hand out copies and the list is shared, so a record stays valid
// after creation drops the cache.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/datacenters.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "pkg/providers/providers.h"
#include "pkg/statusprint/statusprint.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/iostreams/iostreams.h"

namespace datacenters {

using ostrel::models::DatacenterHeader;
using RackList = std::shared_ptr<const std::vector<DatacenterHeader>>;

// The names in list order.
std::vector<std::string> Names(const std::vector<DatacenterHeader>& racks);

// What the commands, and environment creation, call; tests put a fake in
// its place.
class Manager {
 public:
  virtual ~Manager() = default;

  // The cached list, or the server's (then cached) in its order.
  virtual errors::Result<RackList> List(const context::Context& ctx, bool include_metrics) = 0;
  // Nothing, and no error, when no rack matches.
  virtual errors::Result<std::optional<DatacenterHeader>> FindName(const context::Context& ctx,
                                                                   const std::string& name) = 0;
  virtual errors::Result<std::optional<DatacenterHeader>> FindID(const context::Context& ctx,
                                                                 const std::string& id) = 0;
  // By id first, then by name.
  virtual errors::Result<std::optional<DatacenterHeader>> FindNameID(
      const context::Context& ctx, const std::string& id_or_name) = 0;
  // A rack chosen from a list whose first entry creates one (and waits
  // until it is ready).
  virtual errors::Result<DatacenterHeader> PickUI(const context::Context& ctx) = 0;
  virtual errors::Error ListUI(const context::Context& ctx, bool show_ids,
                               bool include_metrics) = 0;
  // Each empty text is asked for; returns once the rack is READY.
  virtual errors::Result<DatacenterHeader> CreateUI(const context::Context& ctx,
                                                    const std::string& name,
                                                    const std::string& provider_account_name,
                                                    const std::string& region,
                                                    const std::string& size) = 0;
  // An empty name opens the picker.
  virtual errors::Error DeleteUI(const context::Context& ctx, bool force,
                                 const std::string& name) = 0;
  // runtime_version "recommended" sends the rack's recommended version.
  virtual errors::Error UpgradeUI(const context::Context& ctx, const std::string& name,
                                  const std::string& runtime_version) = 0;
  // An empty size name opens the size picker.
  virtual errors::Error ResizeUI(const context::Context& ctx, const std::string& name,
                                 const std::string& size_name) = 0;
  // Writes the kit under corvalen-debugging in the working directory.
  virtual errors::Error DebugUI(const context::Context& ctx, const std::string& id_or_name) = 0;
};

class Datacenters : public Manager {
 public:
  using ClientFactory = ostrelcommons::ClientFactory;
  // The id of a new rack; uuid::NewV4 unless a test replaces it.
  using IDSource = std::function<errors::Result<std::string>()>;
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  struct Options {
    IDSource new_id;
    // Between two reads of the creation wait; empty: the thread sleeps.
    Sleep sleep;
    // Where the debugging kit's folder goes; empty: the working directory.
    std::string work_dir;
  };

  Datacenters(iostreams::IOStreams& io, std::shared_ptr<identity::Identities> ids,
              std::shared_ptr<providers::Manager> providers, ClientFactory new_client,
              Options options = {});

  errors::Result<RackList> List(const context::Context& ctx, bool include_metrics) override;
  errors::Result<std::optional<DatacenterHeader>> FindName(const context::Context& ctx,
                                                           const std::string& name) override;
  errors::Result<std::optional<DatacenterHeader>> FindID(const context::Context& ctx,
                                                         const std::string& id) override;
  errors::Result<std::optional<DatacenterHeader>> FindNameID(
      const context::Context& ctx, const std::string& id_or_name) override;
  errors::Result<DatacenterHeader> PickUI(const context::Context& ctx) override;
  errors::Error ListUI(const context::Context& ctx, bool show_ids, bool include_metrics) override;
  errors::Result<DatacenterHeader> CreateUI(const context::Context& ctx, const std::string& name,
                                            const std::string& provider_account_name,
                                            const std::string& region,
                                            const std::string& size) override;
  errors::Error DeleteUI(const context::Context& ctx, bool force, const std::string& name) override;
  errors::Error UpgradeUI(const context::Context& ctx, const std::string& name,
                          const std::string& runtime_version) override;
  errors::Error ResizeUI(const context::Context& ctx, const std::string& name,
                         const std::string& size_name) override;
  errors::Error DebugUI(const context::Context& ctx, const std::string& id_or_name) override;

  statusprint::Status& Status() { return status_; }

 private:
  using Call = ostrelcommons::Call;
  void InvalidateCache() { cache_.reset(); }
  // The rack to change: the text looked up, or the one picked by id.
  errors::Result<std::optional<DatacenterHeader>> Resolve(const context::Context& ctx,
                                                          const std::string& name);
  // Sends the change and prints "Rack NAME <doing>".
  errors::Error Update(const context::Context& ctx, const Call& call, const DatacenterHeader& rack,
                       const ostrel::models::DatacenterChanges& changes, std::string_view doing);
  errors::Result<DatacenterHeader> WaitReady(const context::Context& ctx,
                                             const DatacenterHeader& created);

  iostreams::IOStreams& io_;
  statusprint::Status status_;
  std::shared_ptr<providers::Manager> providers_;
  ostrelcommons::Api api_;
  RackList cache_;
  Options options_;
};

}  // namespace datacenters

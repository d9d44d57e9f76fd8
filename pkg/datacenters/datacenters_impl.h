// The datacenters manager over the API: the class behind datacenters::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/datacenters/datacenters.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "pkg/providers/providers.h"
#include "pkg/statusprint/statusprint.h"
#include "platform/iostreams/iostreams.h"

namespace datacenters {

class Datacenters : public Manager {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  struct Options {
    ostrelcommons::IDSource new_id;
    // Between two reads of the creation wait; empty: the thread sleeps.
    Sleep sleep;
    // Where the debugging kit's folder goes; empty: the working directory.
    std::string work_dir;
  };

  Datacenters(iostreams::IOStreams& io, ostrelcommons::Api api,
              std::shared_ptr<providers::Manager> providers, Options options = {});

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

// The manager of the process.
std::shared_ptr<Datacenters> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                                 std::shared_ptr<providers::Manager> providers);

}  // namespace datacenters

// The services manager over the API: the class behind services::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/datacenters/datacenters.h"
#include "pkg/endpoints/endpoints.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "pkg/services/services.h"
#include "pkg/stacks/stacks.h"
#include "platform/civil/civil.h"
#include "platform/iostreams/iostreams.h"
#include "platform/logging/structured.h"

namespace services {

struct ServicesOptions {
  using Now = std::function<civil::Clock::time_point()>;
  // The id of a new service; uuid::NewV4 when empty.
  ostrelcommons::IDSource new_id{};
  // The listing's "now"; empty: the system clock.
  Now now{};
  // The remote command runner; empty: the runner of this package.
  Runner runner{};
};

class Services : public Manager {
 public:
  using Now = ServicesOptions::Now;
  using Options = ServicesOptions;

  Services(iostreams::IOStreams& io, std::shared_ptr<logging::Structured> logger,
           ostrelcommons::Api api, std::shared_ptr<stacks::Manager> stacks,
           std::shared_ptr<endpoints::Manager> endpoints,
           std::shared_ptr<datacenters::Manager> datacenters, Options options = {});

  errors::Result<Headers> List(const context::Context& ctx, EnvironmentHeader environment,
                               StackHeader stack) override;
  errors::Result<std::vector<ServiceBindingHeader>> ListBindings(
      const context::Context& ctx, const std::string& service_id) override;
  errors::Result<Found> FindNameID(const context::Context& ctx, EnvironmentHeader environment,
                                   StackHeader stack, const std::string& name_or_id) override;
  errors::Result<Located> FindNameIDUI(const context::Context& ctx, const std::string& environment,
                                       const std::string& stack,
                                       const std::string& name_or_id) override;
  errors::Result<ServiceHeader> CreateUI(const context::Context& ctx,
                                         const std::string& environment, const std::string& stack,
                                         const std::string& name,
                                         const std::vector<std::string>& command,
                                         const std::optional<std::string>& schedule) override;
  errors::Error UpdateUI(const context::Context& ctx, const std::string& environment,
                         const std::string& stack, const std::string& name_or_id,
                         ServiceChanges changes) override;
  errors::Error SetCommandUI(const context::Context& ctx, const std::string& environment,
                             const std::string& stack, const std::string& name_or_id,
                             const std::vector<std::string>& command) override;
  errors::Error DeleteUI(const context::Context& ctx, const std::string& environment,
                         const std::string& stack, bool force, const std::string& name) override;
  errors::Result<std::vector<FullServiceState>> ListFull(const context::Context& ctx,
                                                         EnvironmentHeader environment,
                                                         StackHeader stack) override;
  errors::Error ListUI(const context::Context& ctx, const std::string& environment,
                       const std::string& stack, bool show_identifiers) override;
  errors::Error PublishUI(const context::Context& ctx, const std::string& environment,
                          const std::string& stack, const std::string& name_or_id,
                          const std::vector<std::string>& endpoints,
                          const std::string& path) override;
  errors::Error UnpublishUI(const context::Context& ctx, const std::string& environment,
                            const std::string& stack, const std::string& name_or_id,
                            const std::vector<std::string>& endpoints,
                            const std::string& path) override;
  errors::Error Run(const context::Context& ctx, const std::string& environment,
                    const std::string& stack, const std::string& name,
                    const std::vector<std::string>& args) override;

  // The logger named "services"; only the remote runner writes to it.
  const std::shared_ptr<logging::Structured>& logger() const { return logger_; }

 private:
  void PrintCreated(const std::string& name);
  // Publishing's first steps: the service and the endpoints of its
  // environment, one per reference.
  struct Target {
    ServiceHeader service;
    std::vector<ostrel::models::EndpointHeader> endpoints;
  };
  errors::Result<Target> ResolveTarget(const context::Context& ctx, const std::string& environment,
                                       const std::string& stack, const std::string& name_or_id,
                                       const std::vector<std::string>& references);

  iostreams::IOStreams& io_;
  std::shared_ptr<logging::Structured> logger_;
  ostrelcommons::Api api_;
  std::shared_ptr<stacks::Manager> stacks_;
  std::shared_ptr<endpoints::Manager> endpoints_;
  std::shared_ptr<datacenters::Manager> datacenters_;  // held; no operation reads it
  ostrelcommons::IDSource new_id_;
  Now now_;
  Runner runner_;
};

// The manager of the process; the logger is the process logger, kept as
// its child named "services".
std::shared_ptr<Services> New(iostreams::IOStreams& io, std::shared_ptr<logging::Structured> logger,
                              ostrelcommons::Api api, std::shared_ptr<stacks::Manager> stacks,
                              std::shared_ptr<endpoints::Manager> endpoints,
                              std::shared_ptr<datacenters::Manager> datacenters);

}  // namespace services

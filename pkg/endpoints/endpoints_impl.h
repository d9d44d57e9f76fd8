// The endpoints manager over the API: the class behind endpoints::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/config/workspace.h"
#include "pkg/endpoints/endpoints.h"
#include "pkg/environments/environments.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "platform/iostreams/iostreams.h"

namespace endpoints {

class Endpoints : public Manager {
 public:
  Endpoints(iostreams::IOStreams& io, ostrelcommons::Api api,
            std::shared_ptr<environments::Manager> envs,
            std::shared_ptr<config::WorkspaceConfig> workspace,
            ostrelcommons::IDSource new_id = {});

  errors::Result<std::vector<EndpointHeader>> List(const context::Context& ctx,
                                                   const EnvironmentHeader& environment,
                                                   bool include_services,
                                                   bool include_certificates) override;
  errors::Result<std::vector<EndpointHeader>> LookupReferences(
      const context::Context& ctx, const EnvironmentHeader& environment,
      const std::vector<std::string>& references) override;
  errors::Result<EndpointHeader> CreateUI(const context::Context& ctx,
                                          const std::string& environment, const std::string& name,
                                          const std::string& custom_domain) override;
  errors::Error ListUI(const context::Context& ctx, const std::string& environment) override;
  errors::Error DeleteUI(const context::Context& ctx, const std::string& environment, bool force,
                         const std::string& url) override;

 private:
  // The list request; an inclusion is sent only when set.
  errors::Result<std::vector<EndpointHeader>> Retrieve(const context::Context& ctx,
                                                       const std::string& environment_id,
                                                       std::optional<bool> include_services,
                                                       std::optional<bool> include_certificates);
  void PrintCreated(const EndpointHeader& endpoint);

  iostreams::IOStreams& io_;
  ostrelcommons::Api api_;
  std::shared_ptr<environments::Manager> envs_;
  std::shared_ptr<config::WorkspaceConfig> workspace_;  // held; no operation reads it
  ostrelcommons::IDSource new_id_;
};

// The manager of the process.
std::shared_ptr<Endpoints> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                               std::shared_ptr<environments::Manager> envs,
                               std::shared_ptr<config::WorkspaceConfig> workspace);

}  // namespace endpoints

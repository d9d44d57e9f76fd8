// Endpoints: what routes internet traffic to an environment's services.
// Each has the platform's alias with its URL and may have a custom domain
// (served once the user's DNS points it at the endpoint's target) and a
// TLS certificate. The deploy road lists them, service publishing looks
// them up by reference; the commands create, list and delete them. Every
// operation lists afresh and hands out copies: nothing is cached.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/environments.h"
#include "pkg/config/workspace.h"
#include "pkg/environments/environments.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/iostreams/iostreams.h"

namespace endpoints {

using ostrel::models::EndpointHeader;
using ostrel::models::EnvironmentHeader;

// The custom domain's URL when there is a custom domain, else the platform
// alias's; empty without either.
std::string EndpointURL(const EndpointHeader& endpoint);
// The first endpoint whose id, name, platform URL or custom-domain URL is
// exactly the reference; none for an empty reference.
std::optional<EndpointHeader> matchesReference(const std::string& reference,
                                               const std::vector<EndpointHeader>& endpoints);
// The first endpoint whose custom-domain URL, else platform URL, is exactly
// the URL; none for an empty URL.
std::optional<EndpointHeader> findByDomain(const std::vector<EndpointHeader>& endpoints,
                                           const std::string& url);

// What the commands, the deploy road and service publishing call; tests
// put a fake in its place. `environment` is the flag's text: an
// environment's id or name, or empty for the current one.
class Manager {
 public:
  virtual ~Manager() = default;

  // In the order the server sent them; both inclusions are always sent.
  virtual errors::Result<std::vector<EndpointHeader>> List(const context::Context& ctx,
                                                           const EnvironmentHeader& environment,
                                                           bool include_services,
                                                           bool include_certificates) = 0;
  // One endpoint per reference, in their order (a repeated reference
  // repeats it); the first that names none fails the lookup.
  virtual errors::Result<std::vector<EndpointHeader>> LookupReferences(
      const context::Context& ctx, const EnvironmentHeader& environment,
      const std::vector<std::string>& references) = 0;
  // Creates the endpoint and says which DNS record serves it.
  virtual errors::Result<EndpointHeader> CreateUI(const context::Context& ctx,
                                                  const std::string& environment,
                                                  const std::string& name,
                                                  const std::string& custom_domain) = 0;
  // An attribute list of the endpoints on standard output.
  virtual errors::Error ListUI(const context::Context& ctx, const std::string& environment) = 0;
  // Deletes the endpoint serving the URL, after a confirmation unless forced.
  virtual errors::Error DeleteUI(const context::Context& ctx, const std::string& environment,
                                 bool force, const std::string& url) = 0;
};

class Endpoints : public Manager {
 public:
  using ClientFactory = ostrelcommons::ClientFactory;
  // The id of a new endpoint; uuid::NewV4 unless a test replaces it.
  using IDSource = std::function<errors::Result<std::string>()>;

  Endpoints(iostreams::IOStreams& io, std::shared_ptr<identity::Identities> ids,
            std::shared_ptr<environments::Manager> envs,
            std::shared_ptr<config::WorkspaceConfig> workspace, ClientFactory new_client,
            IDSource new_id = {});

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
  IDSource new_id_;
};

}  // namespace endpoints

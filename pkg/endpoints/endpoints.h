// Endpoints: what routes internet traffic to an environment's services.
// Each has the platform's alias with its URL and may have a custom domain
// (served once the user's DNS points it at the endpoint's target) and a
// TLS certificate. The deploy road lists them, service publishing looks
// them up by reference; the commands create, list and delete them. Every
// operation lists afresh and hands out copies: nothing is cached.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/environments.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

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
  // Creates the endpoint and says which DNS record serves it; a conflict or
  // an invalid value as the server's message.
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

}  // namespace endpoints

// Deployments: the deploy road, which packs the working directory, creates
// a deployment of the resolved stack, uploads the bundle to the storage
// address the API hands out and follows the build (statuses on the
// command's thread, the build log on a log task) until it completes; and
// the views of a stack's deployments with their stored or live build logs.
//
// Every background task of a command (the packer, the log task, the
// upload) is cancelled and joined before the command returns. The log
// tasks follow the environment the command resolved. Storage addresses
// are used only when they are http or https, never get the bearer token,
// and their signed queries stay out of every error text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/stacks.h"
#include "pkg/stacks/stacks.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/http/http.h"

namespace deployments {

using ostrel::models::DeploymentHeader;
using Found = std::optional<DeploymentHeader>;

// What the commands call; tests put a fake in its place. The environment
// and stack texts are the flags': an id or a name, empty for the current.
class Manager {
 public:
  virtual ~Manager() = default;

  // The whole road: analysis (or a quickstart), confirmation, stack and
  // formula, packing, creation, upload and build, then the endpoints.
  virtual errors::Error DeployUI(const context::Context& ctx, const std::string& environment,
                                 const std::string& stack, stacks::Formula formula) = 0;
  // By id or version number; nothing when the server has no such one.
  virtual errors::Result<Found> RetrieveByIDOrVersion(const context::Context& ctx,
                                                      const std::string& stack_id,
                                                      const std::string& id_or_version) = 0;
  // In the server's order.
  virtual errors::Result<std::vector<DeploymentHeader>> List(
      const context::Context& ctx, const stacks::EnvironmentHeader& environment,
      const stacks::StackHeader& stack) = 0;
  virtual errors::Error ListUI(const context::Context& ctx, const std::string& environment,
                               const std::string& stack, bool show_identifiers) = 0;
  // The stored build log's bytes.
  virtual errors::Result<std::string> RetrieveBuildLogs(const context::Context& ctx,
                                                        const std::string& stack_id,
                                                        const std::string& deployment_id) = 0;
  virtual errors::Error ShowUI(const context::Context& ctx, const std::string& environment,
                               const std::string& stack, const std::string& id_or_version) = 0;
};

// The attribute values of the views.
std::string showDeployVersion(const DeploymentHeader& d, std::chrono::system_clock::time_point now);
std::optional<std::string> showDeployDuration(const DeploymentHeader& d);
std::optional<std::string> showDeployBuildLogCount(const DeploymentHeader& d);
std::string showDeployStatus(const DeploymentHeader& d);

}  // namespace deployments

// Services: the programs the platform runs from a stack's deployed source,
// in instances on each rack. The manager finds a service in a stack (by id
// first, then by name), lists a stack's services and a service's bindings,
// creates, updates and deletes services, prints the listing with each
// service's live state, binds services to endpoints and runs a program in a
// new container of a service.
//
// Nothing is kept between operations: each asks the server again and hands
// out copies. A non-empty name or id that matches no service is an error
// naming it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/datacenters.h"
#include "ostrel/models/environments.h"
#include "ostrel/models/services.h"
#include "ostrel/models/stacks.h"
#include "pkg/identity/identities.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/logging/structured.h"

namespace services {

using ostrel::models::EnvironmentHeader;
using ostrel::models::ServiceBindingHeader;
using ostrel::models::ServiceChanges;
using ostrel::models::ServiceHeader;
using ostrel::models::ServiceInstance;
using ostrel::models::StackHeader;
using Headers = std::vector<ServiceHeader>;
using Found = std::optional<ServiceHeader>;

// One service with the instances its state reported, in the server's order.
struct FullServiceState : ServiceHeader {
  std::vector<ServiceInstance> ActualInstances;
};

// The instances of a service on one rack: the rack record of the first of
// them, and all of them in the service's order.
struct RackServiceInstances {
  ostrel::models::RackBasicInfo Rack;
  std::vector<ServiceInstance> Instances;
};

// The rack's id; an instance without a rack record goes under "".
using groupRackID = std::string;

// The first service in list order with exactly that name, or id.
Found findByName(const Headers& services, const std::string& name);
Found findHeaderID(const Headers& services, const std::string& id);
// The instances grouped by their rack's id. The header is not read.
std::map<groupRackID, RackServiceInstances> groupByRack(const ServiceHeader& service,
                                                        const std::vector<ServiceInstance>& all);
// The rack ids in the order their first instance comes.
std::vector<groupRackID> RackOrder(const std::vector<ServiceInstance>& all);
// The words joined by single blanks.
std::string CommandToString(const std::vector<std::string>& command);

// What a remote run needs once the service is found; the runner's entry
// takes it.
struct RemoteRun {
  identity::AccessToken token;
  std::shared_ptr<logging::Structured> logger;
  std::string stack_id;
  std::string service_id;
  std::vector<std::string> args;
};
using Runner = std::function<errors::Error(const context::Context& ctx, const RemoteRun& run)>;
// The remote program's exit code when err is exactly the runner's error of
// a non-zero remote exit; none otherwise.
std::optional<int64_t> RemoteExitCodeOf(const errors::Error& err);

// What the commands and the other managers call. The environment text E
// and the stack text S are the flags' texts: empty means the current one.
class Manager {
 public:
  virtual ~Manager() = default;

  // The stack's services in the server's order.
  virtual errors::Result<Headers> List(const context::Context& ctx, EnvironmentHeader environment,
                                       StackHeader stack) = 0;
  virtual errors::Result<std::vector<ServiceBindingHeader>> ListBindings(
      const context::Context& ctx, const std::string& service_id) = 0;
  // By id, then by name; nothing (and no request) for an empty text.
  virtual errors::Result<Found> FindNameID(const context::Context& ctx,
                                           EnvironmentHeader environment, StackHeader stack,
                                           const std::string& name_or_id) = 0;

  // The environment, stack and service; all absent when nothing matched
  // (nothing resolved for an empty text).
  struct Located {
    std::optional<EnvironmentHeader> environment;
    std::optional<StackHeader> stack;
    Found service;
  };
  virtual errors::Result<Located> FindNameIDUI(const context::Context& ctx,
                                               const std::string& environment,
                                               const std::string& stack,
                                               const std::string& name_or_id) = 0;

  // Creates the service and prints the creation note on standard error. A
  // conflict or an invalid value is an ostrelcommons::Refusal with the
  // server's message.
  virtual errors::Result<ServiceHeader> CreateUI(const context::Context& ctx,
                                                 const std::string& environment,
                                                 const std::string& stack, const std::string& name,
                                                 const std::vector<std::string>& command,
                                                 const std::optional<std::string>& schedule) = 0;
  virtual errors::Error UpdateUI(const context::Context& ctx, const std::string& environment,
                                 const std::string& stack, const std::string& name_or_id,
                                 ServiceChanges changes) = 0;
  // UpdateUI with the program alone; a conflict is an
  // ostrelcommons::Refusal with the server's message.
  virtual errors::Error SetCommandUI(const context::Context& ctx, const std::string& environment,
                                     const std::string& stack, const std::string& name_or_id,
                                     const std::vector<std::string>& command) = 0;
  // By name only, after a confirmation unless forced. A conflict is an
  // ostrelcommons::Refusal with the server's message.
  virtual errors::Error DeleteUI(const context::Context& ctx, const std::string& environment,
                                 const std::string& stack, bool force, const std::string& name) = 0;

  // Every service with its live state, in the stack's order; the first
  // failed state request fails the whole list.
  virtual errors::Result<std::vector<FullServiceState>> ListFull(const context::Context& ctx,
                                                                 EnvironmentHeader environment,
                                                                 StackHeader stack) = 0;
  // The report of every service on standard output.
  virtual errors::Error ListUI(const context::Context& ctx, const std::string& environment,
                               const std::string& stack, bool show_identifiers) = 0;

  // Binds the service on each endpoint, in order; every reference is
  // looked up before the first binding.
  virtual errors::Error PublishUI(const context::Context& ctx, const std::string& environment,
                                  const std::string& stack, const std::string& name_or_id,
                                  const std::vector<std::string>& endpoints,
                                  const std::string& path) = 0;
  virtual errors::Error UnpublishUI(const context::Context& ctx, const std::string& environment,
                                    const std::string& stack, const std::string& name_or_id,
                                    const std::vector<std::string>& endpoints,
                                    const std::string& path) = 0;

  // Runs the program in a new container of the service named exactly so.
  virtual errors::Error Run(const context::Context& ctx, const std::string& environment,
                            const std::string& stack, const std::string& name,
                            const std::vector<std::string>& args) = 0;
};

}  // namespace services

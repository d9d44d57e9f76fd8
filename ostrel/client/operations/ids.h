// The 49 REST operations by name, in the order of the client's methods, and
// their constant descriptors.
#pragma once

#include <cstdint>
#include <span>

#include "ostrel/client/runtime/descriptor.h"

namespace ostrel::client::operations {

// Numbers the REST operations from 0 without gaps, so that a value is also the operation's
// position in the descriptor table: kHome is 20 and matches AllOperations()[20]. The names stand
// in byte order, where capitals sort before small letters, which is why
// kRetrieveEnvironmentWatchers precedes kRetrieveEnvironments. Adding or moving a name shifts the
// values after it, so the table has to change in the same way.
enum class OperationID : uint8_t {
  kAgentFeed,
  kCreateDatacenter,
  kCreateDeployment,
  kCreateDeploymentBuildLogTicket,
  kCreateEnvironment,
  kCreateEnvironmentCertificate,
  kCreateEnvironmentEndpoint,
  kCreateEnvironmentWatcher,
  kCreateProviderAccount,
  kCreateService,
  kCreateServiceBinding,
  kCreateStack,
  kDeleteDatacenter,
  kDeleteEnvironment,
  kDeleteEnvironmentCertificate,
  kDeleteEnvironmentEndpoint,
  kDeleteEnvironmentWatcher,
  kDeleteService,
  kDeleteServiceBinding,
  kDeleteStack,
  kHome,
  kInviteEnvironmentMember,
  kReplyEnvironmentInvitation,
  kRestartStack,
  kRetrieveDatacenters,
  kRetrieveDeployment,
  kRetrieveEnvironmentCertificates,
  kRetrieveEnvironmentEndpoints,
  kRetrieveEnvironmentLogs,
  kRetrieveEnvironmentMembers,
  kRetrieveEnvironmentWatchers,
  kRetrieveEnvironments,
  kRetrieveProviderAccountRegionSizes,
  kRetrieveProviderAccountRegions,
  kRetrieveProviderAccounts,
  kRetrieveRackDebuggingKit,
  kRetrieveServiceBindings,
  kRetrieveServiceState,
  kRetrieveServices,
  kRetrieveStackDeployments,
  kRetrieveStackTaggedConfigVars,
  kRetrieveStacks,
  kRunServiceCommand,
  kUpdateDatacenter,
  kUpdateDeployment,
  kUpdateEnvironment,
  kUpdateService,
  kUpdateStack,
  kUpdateStackTaggedConfigVars,
};
// Kept by hand, so it has to grow with the enum; the last name, kUpdateStackTaggedConfigVars, has
// the value 48, one less than this count.
inline constexpr int kOperationCount = 49;

// The operation's entry in the constant table.
const runtime::OperationDescriptor& Descriptor(OperationID id);
// The whole table, in OperationID order.
std::span<const runtime::OperationDescriptor> AllOperations();

}  // namespace ostrel::client::operations

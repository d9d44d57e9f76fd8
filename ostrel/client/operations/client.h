// The operations client: one method per REST operation of the platform's
// API. Each takes the operation's parameters record (may be null: a record
// with the default 30-second timeout is used) and the credentials writer,
// and returns the success record or one error value:
//
//   auto svc = env.NewClient();  // ostrelcommons::NewClient over the process streams
//   operations::RetrieveStacksParams p;
//   p.EnvironmentID = env_id;
//   p.Context = ctx;
//   auto r = svc.Operations->RetrieveStacks(&p, runtime::BearerToken(token));
//   if (!r.ok()) {
//     if (auto* c = r.error().As<operations::CreateStackConflict>()) ... c->Payload.Message
//     return errors::Wrap(r.error(), "failed to list stacks");
//   }
//   for (const auto& s : r->Payload) ...
//
// Errors: a declared error status comes back as its record
// (`<Operation><StatusName>`, e.g. CreateStackConflict, with Payload the
// server's models::Error); any other status as `<Operation>Default`
// (Code(), Payload); an undeclared 2xx status as runtime::APIError; a body
// that does not read as its record as runtime::ReplyDecodeError; exchange
// failures unchanged. The client adds no context text.
#pragma once

#include <memory>

#include "ostrel/client/operations/environment_resources.h"
#include "ostrel/client/operations/environments.h"
#include "ostrel/client/operations/racks.h"
#include "ostrel/client/operations/services.h"
#include "ostrel/client/operations/stacks.h"
#include "ostrel/client/runtime/transport.h"

namespace ostrel::client::operations {

// The operations with the common form: (params, auth) -> <Operation><OK or Created>.
#define TOLV_COMMON_OPERATIONS(X)                                             \
  X(AgentFeed, AgentFeedOK)                                                   \
  X(CreateDatacenter, CreateDatacenterOK)                                     \
  X(CreateDeployment, CreateDeploymentCreated)                                \
  X(CreateDeploymentBuildLogTicket, CreateDeploymentBuildLogTicketOK)         \
  X(CreateEnvironment, CreateEnvironmentCreated)                              \
  X(CreateEnvironmentCertificate, CreateEnvironmentCertificateOK)             \
  X(CreateEnvironmentEndpoint, CreateEnvironmentEndpointOK)                   \
  X(CreateEnvironmentWatcher, CreateEnvironmentWatcherOK)                     \
  X(CreateProviderAccount, CreateProviderAccountOK)                           \
  X(CreateStack, CreateStackCreated)                                          \
  X(DeleteDatacenter, DeleteDatacenterOK)                                     \
  X(DeleteEnvironment, DeleteEnvironmentOK)                                   \
  X(DeleteEnvironmentCertificate, DeleteEnvironmentCertificateOK)             \
  X(DeleteEnvironmentEndpoint, DeleteEnvironmentEndpointOK)                   \
  X(DeleteEnvironmentWatcher, DeleteEnvironmentWatcherOK)                     \
  X(DeleteService, DeleteServiceOK)                                           \
  X(DeleteServiceBinding, DeleteServiceBindingOK)                             \
  X(DeleteStack, DeleteStackOK)                                               \
  X(InviteEnvironmentMember, InviteEnvironmentMemberCreated)                  \
  X(ReplyEnvironmentInvitation, ReplyEnvironmentInvitationOK)                 \
  X(RestartStack, RestartStackCreated)                                        \
  X(RetrieveDatacenters, RetrieveDatacentersOK)                               \
  X(RetrieveDeployment, RetrieveDeploymentOK)                                 \
  X(RetrieveEnvironmentCertificates, RetrieveEnvironmentCertificatesOK)       \
  X(RetrieveEnvironmentEndpoints, RetrieveEnvironmentEndpointsOK)             \
  X(RetrieveEnvironmentMembers, RetrieveEnvironmentMembersOK)                 \
  X(RetrieveEnvironmentWatchers, RetrieveEnvironmentWatchersOK)               \
  X(RetrieveEnvironments, RetrieveEnvironmentsOK)                             \
  X(RetrieveProviderAccountRegionSizes, RetrieveProviderAccountRegionSizesOK) \
  X(RetrieveProviderAccountRegions, RetrieveProviderAccountRegionsOK)         \
  X(RetrieveProviderAccounts, RetrieveProviderAccountsOK)                     \
  X(RetrieveRackDebuggingKit, RetrieveRackDebuggingKitOK)                     \
  X(RetrieveServiceBindings, RetrieveServiceBindingsOK)                       \
  X(RetrieveServiceState, RetrieveServiceStateOK)                             \
  X(RetrieveServices, RetrieveServicesOK)                                     \
  X(RetrieveStackDeployments, RetrieveStackDeploymentsOK)                     \
  X(RetrieveStackTaggedConfigVars, RetrieveStackTaggedConfigVarsOK)           \
  X(RetrieveStacks, RetrieveStacksOK)                                         \
  X(RunServiceCommand, RunServiceCommandOK)                                   \
  X(UpdateDatacenter, UpdateDatacenterOK)                                     \
  X(UpdateDeployment, UpdateDeploymentOK)                                     \
  X(UpdateEnvironment, UpdateEnvironmentOK)                                   \
  X(UpdateService, UpdateServiceOK)                                           \
  X(UpdateStack, UpdateStackOK)                                               \
  X(UpdateStackTaggedConfigVars, UpdateStackTaggedConfigVarsOK)

class ClientService {
 public:
  virtual ~ClientService() = default;

#define TOLV_DECLARE_(Op, Success) \
  virtual errors::Result<Success> Op(const Op##Params* params, runtime::AuthInfo auth) = 0;
  TOLV_COMMON_OPERATIONS(TOLV_DECLARE_)
#undef TOLV_DECLARE_

  // 200 gives `ok`, 201 gives `created`.
  virtual errors::Result<CreateServiceResult> CreateService(const CreateServiceParams* params,
                                                            runtime::AuthInfo auth) = 0;
  virtual errors::Result<CreateServiceBindingResult> CreateServiceBinding(
      const CreateServiceBindingParams* params, runtime::AuthInfo auth) = 0;
  // Sends no credentials; any status but 200 is a runtime::APIError.
  virtual errors::Result<HomeOK> Home(const HomeParams* params) = 0;
  // Streams a 200 body of type application/octet-stream into writer and
  // returns once the server ends it.
  virtual errors::Result<RetrieveEnvironmentLogsOK> RetrieveEnvironmentLogs(
      const RetrieveEnvironmentLogsParams* params, runtime::AuthInfo auth, io::Writer* writer) = 0;

  // Later calls submit through transport. Not synchronised with calls in
  // progress.
  virtual void SetTransport(std::shared_ptr<runtime::Transport> transport) = 0;
};

// The client over transport; formats nullptr means the default registry.
std::unique_ptr<ClientService> New(std::shared_ptr<runtime::Transport> transport,
                                   const models::FormatRegistry* formats = nullptr);

}  // namespace ostrel::client::operations

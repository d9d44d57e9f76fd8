#include "pkg/environment/environment.h"

#include "pkg/certificates/certificates_impl.h"
#include "pkg/datacenters/datacenters_impl.h"
#include "pkg/deployments/deployments_impl.h"
#include "pkg/endpoints/endpoints_impl.h"
#include "pkg/environments/environments_impl.h"
#include "pkg/invitations/invitations_impl.h"
#include "pkg/logs/logs_impl.h"
#include "pkg/ostrelcommons/api.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "pkg/providers/providers_impl.h"
#include "pkg/services/services_impl.h"
#include "pkg/stacks/stacks_impl.h"
#include "pkg/watchers/watchers_impl.h"

namespace environment {

errors::Result<std::shared_ptr<Env>> NewEnv(std::shared_ptr<logging::Structured> logger,
                                            iostreams::IOStreams& ios) {
  auto env = std::make_shared<Env>();
  env->IO = &ios;
  // Each manager builds a fresh API client over the process's streams for
  // every operation.
  const ostrelcommons::ClientFactory new_client = [&ios] { return ostrelcommons::NewClient(ios); };

  auto user_config = config::NewUserConfig();
  if (!user_config.ok()) {
    return errors::Wrap(user_config.error(), "failed to initialize user configuration");
  }
  env->UserConfig = *user_config;

  auto ids = identity::NewIdentities(env->UserConfig, ios);
  if (!ids.ok()) return errors::Wrap(ids.error(), "failed to initialize identities");
  env->Identities = *ids;

  env->WorkspaceConfig = config::NewWorkspaceConfig();
  if (auto err = env->WorkspaceConfig->Load()) {
    return errors::Wrap(err, "failed to load workspace configuration");
  }

  // The managers, in their fixed order, as they come into being:
  // providers, racks, environments, stacks, endpoints, services, logs,
  // deployments, certificates, watchers, invitations.
  env->Providers = providers::New(ios, env->Identities, new_client);
  env->Datacenters =
      std::make_shared<datacenters::Datacenters>(ios, env->Identities, env->Providers, new_client);
  env->Environments =
      environments::New(ios, env->Identities, env->WorkspaceConfig, env->Datacenters, new_client);
  env->Stacks =
      stacks::NewStacks(ios, env->Identities, env->Environments, env->WorkspaceConfig, new_client);
  env->Endpoints = std::make_shared<endpoints::Endpoints>(ios, env->Identities, env->Environments,
                                                          env->WorkspaceConfig, new_client);
  env->Services = services::New(ios, logger, ostrelcommons::NewApi(ios, env->Identities),
                                env->Stacks, env->Endpoints, env->Datacenters);
  env->Logs = logs::New(ios, ostrelcommons::NewApi(ios, env->Identities), env->Environments);
  env->Deployments = deployments::NewDeployments(ios, env->Identities, env->Stacks, env->Endpoints,
                                                 env->Logs, new_client);
  env->Certificates = std::make_shared<certificates::Certificates>(
      ios, env->Identities, env->Environments, env->WorkspaceConfig, new_client);
  env->Watchers =
      std::make_shared<watchers::Watchers>(ios, env->Identities, env->Environments, new_client);
  env->Invitations = std::make_shared<invitations::Invitations>(ios, env->Identities, new_client);
  return env;
}

}  // namespace environment

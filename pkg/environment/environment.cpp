/*
 * Builds the process's long-lived objects and wires them together in one function. Configuration
 * comes first, then the sign-in state that reads it, then the workspace file, and last the
 * managers, which share one API handle made from the streams and the sign-in state. Each manager
 * receives the earlier ones it calls as shared pointers, so the order of construction is the order
 * of dependency.
 */
#include "pkg/environment/environment.h"

#include "pkg/certificates/certificates_impl.h"
#include "pkg/datacenters/datacenters_impl.h"
#include "pkg/deployments/deployments_impl.h"
#include "pkg/endpoints/endpoints_impl.h"
#include "pkg/environments/environments_impl.h"
#include "pkg/invitations/invitations_impl.h"
#include "pkg/logs/logs_impl.h"
#include "pkg/ostrelcommons/api.h"
#include "pkg/providers/providers_impl.h"
#include "pkg/services/services_impl.h"
#include "pkg/stacks/stacks_impl.h"
#include "pkg/watchers/watchers_impl.h"

namespace environment {

errors::Result<std::shared_ptr<Env>> NewEnv(std::shared_ptr<logging::Structured> logger,
                                            iostreams::IOStreams& ios) {
  auto env = std::make_shared<Env>();
  // Borrowed, not owned: the streams must outlive the record and every manager built below.
  env->IO = &ios;

  auto user_config = config::NewUserConfig();
  if (!user_config.ok()) {
    return errors::Wrap(user_config.error(), "failed to initialize user configuration");
  }
  env->UserConfig = *user_config;

  auto ids = identity::NewIdentities(env->UserConfig, ios);
  if (!ids.ok()) return errors::Wrap(ids.error(), "failed to initialize identities");
  env->Identities = *ids;

  env->WorkspaceConfig = config::NewWorkspaceConfig();
  // An error value tests true when something failed, so the body runs only on failure.
  if (auto err = env->WorkspaceConfig->Load()) {
    return errors::Wrap(err, "failed to load workspace configuration");
  }

  // The one seam to the API every manager is handed: the sign-in state's
  // token, a fresh client over the process's streams for each operation
  // and the raw calls.
  const ostrelcommons::Api api = ostrelcommons::NewApi(ios, env->Identities);
  // Moving a line above one it depends on would hand over a null pointer, with no compile error.
  // Services, for example, needs Stacks, Endpoints and Datacenters to be set already.
  env->Providers = providers::New(ios, api);
  env->Datacenters = datacenters::New(ios, api, env->Providers);
  env->Environments = environments::New(ios, api, env->WorkspaceConfig, env->Datacenters);
  env->Stacks = stacks::New(ios, api, env->Environments, env->WorkspaceConfig);
  env->Endpoints = endpoints::New(ios, api, env->Environments, env->WorkspaceConfig);
  env->Services = services::New(ios, logger, api, env->Stacks, env->Endpoints, env->Datacenters);
  env->Logs = logs::New(ios, api, env->Environments);
  env->Deployments = deployments::New(ios, api, env->Stacks, env->Endpoints, env->Logs);
  env->Certificates = certificates::New(ios, api, env->Environments, env->WorkspaceConfig);
  env->Watchers = watchers::New(ios, api, env->Environments);
  env->Invitations = invitations::New(ios, api);
  return env;
}

}  // namespace environment

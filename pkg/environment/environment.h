// The environment record: every long-lived object of the process, built
// once at start.
#pragma once

#include <functional>
#include <memory>

#include "pkg/certificates/certificates.h"
#include "pkg/config/user_config.h"
#include "pkg/config/workspace.h"
#include "pkg/datacenters/datacenters.h"
#include "pkg/deployments/deployments.h"
#include "pkg/endpoints/endpoints.h"
#include "pkg/environments/environments.h"
#include "pkg/identity/identities.h"
#include "pkg/invitations/invitations.h"
#include "pkg/logs/logs.h"
#include "pkg/providers/providers.h"
#include "pkg/services/services.h"
#include "pkg/stacks/stacks.h"
#include "pkg/watchers/watchers.h"
#include "platform/errors/result.h"
#include "platform/iostreams/iostreams.h"
#include "platform/logging/structured.h"

namespace environment {

struct Env {
  // The sign-in state every manager asks for the access token.
  std::shared_ptr<identity::Identities> Identities;
  // The user configuration folder's named files ("identity", "upgrades").
  std::shared_ptr<config::UserConfig> UserConfig;
  // The workspace file's content, loaded once.
  std::shared_ptr<config::WorkspaceConfig> WorkspaceConfig;
  // The process's terminal streams, handed to the managers and commands.
  iostreams::IOStreams* IO = nullptr;

  // The managers, in the order NewEnv builds them, each behind the
  // interface its commands and the other managers call.
  std::shared_ptr<providers::Manager> Providers;
  std::shared_ptr<datacenters::Manager> Datacenters;
  std::shared_ptr<environments::Manager> Environments;
  std::shared_ptr<stacks::Manager> Stacks;
  std::shared_ptr<endpoints::Manager> Endpoints;
  std::shared_ptr<services::Manager> Services;
  std::shared_ptr<logs::Manager> Logs;
  std::shared_ptr<deployments::Manager> Deployments;
  std::shared_ptr<certificates::Manager> Certificates;
  std::shared_ptr<watchers::Manager> Watchers;
  std::shared_ptr<invitations::Manager> Invitations;
};

// Builds, in this order: the user configuration (creating its folder), the
// sign-in state (reading the identity file), the workspace record (reading
// the workspace file). The first failure is returned with its phrase.
errors::Result<std::shared_ptr<Env>> NewEnv(std::shared_ptr<logging::Structured> logger,
                                            iostreams::IOStreams& ios);

}  // namespace environment

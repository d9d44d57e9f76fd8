#include "pkg/commands/root.h"

#include <fmt/core.h>

#include <optional>

#include "pkg/commands/about/about.h"
#include "pkg/commands/certificates/certificates.h"
#include "pkg/commands/deployments/deployments.h"
#include "pkg/commands/endpoints/endpoints.h"
#include "pkg/commands/environments/environments.h"
#include "pkg/commands/identity/identity.h"
#include "pkg/commands/invitations/invitations.h"
#include "pkg/commands/logs/logs.h"
#include "pkg/commands/providers/providers.h"
#include "pkg/commands/racks/racks.h"
#include "pkg/commands/services/services.h"
#include "pkg/commands/stacks/stacks.h"
#include "pkg/commands/watchers/watchers.h"
#include "platform/settings/settings.h"

namespace commands {

std::string VersionName(const std::string& version) { return version.empty() ? "<dev>" : version; }

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<logging::Structured> logger,
                                             environment::Env& env,
                                             std::shared_ptr<selfupgrades::Scheduler> upgrades) {
  const std::string version = VersionName(buildsettings::Version());
  auto root = std::make_unique<cli::Command>("tolv");
  root->SetShort("Corvalen CLI " + version)
      .SetLong(fmt::format("Corvalen CLI {} {}", version, buildsettings::HomePage()))
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        cmd.PrintHelp();
        return errors::Error();
      });

  // Shared by the two hooks: the handler that waits for the check the
  // pre-run hook started. The post-run hook runs only after a command
  // succeeded, so a failed command never waits.
  auto upgrade_await = std::make_shared<std::optional<selfupgrades::AwaitHandler>>();
  root->SetPersistentPreRun([ctx, upgrades, upgrade_await](cli::Command&, const cli::Args&) {
    *upgrade_await = upgrades->AsyncSchedule(ctx);
    return errors::Error();
  });
  root->SetPersistentPostRun([ctx, upgrade_await](cli::Command&, const cli::Args&) {
    if (upgrade_await->has_value() && **upgrade_await) {
      (void)(**upgrade_await)(ctx);  // a failed check never fails the command
    }
    return errors::Error();
  });

  // The groups, in this fixed order; each is added here as it comes into
  // being:
  //   1 identity
  identitycmd::ExportToAbsoluteRoot(ctx, env.Identities, *root);
  //   2 stacks
  root->AddCommand(stackscmd::NewRootCommand(ctx, env.Stacks));
  //   3 deployments
  root->AddCommand(deploymentscmd::NewRootCommand(ctx, env.Deployments));
  //   4 deploy
  deploymentscmd::ExportToAbsoluteRoot(ctx, env.Deployments, *root);
  //   5 services
  servicescmd::ExportToAbsoluteRoot(ctx, logger, env.Services, *root);
  //   6 environments
  root->AddCommand(environmentscmd::NewRootCommand(ctx, env.Environments, env.Datacenters));
  //   7 logs
  root->AddCommand(logscmd::NewRootCommand(ctx, env.Logs));
  //   8 endpoints
  root->AddCommand(endpointscmd::NewRootCommand(ctx, env.Endpoints));
  //   9 certificates
  root->AddCommand(certificatescmd::NewRootCommand(ctx, env.Certificates));
  //  10 watchers
  root->AddCommand(watcherscmd::NewRootCommand(ctx, env.Watchers));
  //  11 racks
  root->AddCommand(rackscmd::NewRootCommand(ctx, env.Datacenters));
  //  12 providers
  root->AddCommand(providerscmd::NewRootCommand(ctx, env.Providers));
  //  13 invitations
  root->AddCommand(invitationscmd::NewRootCommand(ctx, env.Invitations));
  //  14 version, then the hidden generate-docs
  about::ExportToAbsoluteRoot(ctx, upgrades, *root);
  return root;
}

}  // namespace commands

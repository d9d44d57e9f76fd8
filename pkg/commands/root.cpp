/*
 * Builds the whole command tree around two hooks. The pre-run hook starts an upgrade check, the
 * command does its work, and the post-run hook waits for the check; both hooks share the handler
 * through one pointer. Each group is handed its manager from env while the tree is built.
 */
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

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx, environment::Env& env,
                                             std::shared_ptr<selfupgrades::Scheduler> upgrades) {
  const std::string version = VersionName(buildsettings::Version());
  auto root = std::make_unique<cli::Command>("tolv");
  root->SetShort("Corvalen CLI " + version)
      .SetLong(fmt::format("Corvalen CLI {} {}", version, buildsettings::HomePage()))
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        // A bare tolv prints help and succeeds, so the post-run hook still waits for the check.
        cmd.PrintHelp();
        return errors::Error();
      });

  // Shared by the two hooks: the handler that waits for the check the
  // pre-run hook started. The post-run hook runs only after a command
  // succeeded, so a failed command never waits.
  auto upgrade_await = std::make_shared<std::optional<selfupgrades::AwaitHandler>>();
  // Both hooks are persistent so that they also run for sub-commands, not just for tolv itself.
  root->SetPersistentPreRun([ctx, upgrades, upgrade_await](cli::Command&, const cli::Args&) {
    *upgrade_await = upgrades->AsyncSchedule(ctx);
    return errors::Error();
  });
  root->SetPersistentPostRun([ctx, upgrade_await](cli::Command&, const cli::Args&) {
    // Two separate tests: the optional is empty if no check was started, and the handler inside it
    // may itself be empty, in which case it must not be called.
    if (upgrade_await->has_value() && **upgrade_await) {
      (void)(**upgrade_await)(ctx);  // a failed check never fails the command
    }
    return errors::Error();
  });

  // The groups, in this fixed order.
  identitycmd::ExportToAbsoluteRoot(ctx, env.Identities, *root);
  root->AddCommand(stackscmd::NewRootCommand(ctx, env.Stacks));
  root->AddCommand(deploymentscmd::NewRootCommand(ctx, env.Deployments));
  // The Export functions attach to the root themselves, while NewRootCommand returns a group that
  // AddCommand takes over. Either way the call order here becomes the order of the root's
  // commands, which the test for the group order checks.
  deploymentscmd::ExportToAbsoluteRoot(ctx, env.Deployments, *root);
  servicescmd::ExportToAbsoluteRoot(ctx, env.Services, *root);
  root->AddCommand(environmentscmd::NewRootCommand(ctx, env.Environments));
  root->AddCommand(logscmd::NewRootCommand(ctx, env.Logs));
  root->AddCommand(endpointscmd::NewRootCommand(ctx, env.Endpoints));
  root->AddCommand(certificatescmd::NewRootCommand(ctx, env.Certificates));
  root->AddCommand(watcherscmd::NewRootCommand(ctx, env.Watchers));
  root->AddCommand(rackscmd::NewRootCommand(ctx, env.Datacenters));
  root->AddCommand(providerscmd::NewRootCommand(ctx, env.Providers));
  root->AddCommand(invitationscmd::NewRootCommand(ctx, env.Invitations));
  about::ExportToAbsoluteRoot(ctx, upgrades, *root);  // version, then the hidden generate-docs
  return root;
}

}  // namespace commands

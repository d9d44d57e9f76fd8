/*
 * Assembles the stacks command tree. NewRootCommand makes the group and attaches what the other
 * factories build, and NewBuildpacksCommand does the same for the nested buildpacks group. The
 * children all receive the same shared manager, so they work on one instance. Both groups print
 * their help when they are run themselves.
 */
#include "pkg/commands/stacks/buildpacks/buildpacks.h"
#include "pkg/commands/stacks/configvars/configvars.h"
#include "pkg/commands/stacks/stacks.h"

namespace stackscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager) {
  auto group = std::make_unique<cli::Command>("stacks");
  group->SetShort("Groups of services based in the same deployed source code")
      .AddAlias("stack")
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        cmd.PrintHelp();
        return errors::Error();
      });
  // The order of these calls is the order of Commands(), which the group test compares name by
  // name, so a new child has to be added to that list too.
  group->AddCommand(NewListCommand(ctx, manager));
  group->AddCommand(NewCreateCommand(ctx, manager));
  group->AddCommand(NewSwitchCommand(ctx, manager));
  group->AddCommand(NewRestartCommand(ctx, manager));
  group->AddCommand(NewDeleteCommand(ctx, manager));
  group->AddCommand(NewSetReleaseCommandCommand(ctx, manager));
  group->AddCommand(NewBuildpacksCommand(ctx, manager));
  group->AddCommand(NewInfoCommand(ctx, manager));
  group->AddCommand(NewUpdateCommand(ctx, manager));
  group->AddCommand(configvars::NewRootCommand(ctx, manager));
  return group;
}

std::unique_ptr<cli::Command> NewBuildpacksCommand(const context::Context& ctx,
                                                   std::shared_ptr<stacks::Manager> manager) {
  auto group = std::make_unique<cli::Command>("buildpacks");
  group->SetShort("manage buildpacks in the stack").SetRun([](cli::Command& cmd, const cli::Args&) {
    cmd.PrintHelp();
    return errors::Error();
  });
  group->AddCommand(buildpackscmd::NewInsertCommand(ctx, manager));
  group->AddCommand(buildpackscmd::NewRemoveCommand(ctx, manager));
  group->AddCommand(buildpackscmd::NewSetBuilderCommand(ctx, manager));
  return group;
}

}  // namespace stackscmd

/*
 * Removes the named variables from the stack through UnsetConfigVarsUI, passing the arguments on
 * as they are. At least one name is required, so an empty list does not reach the manager.
 */
#include "pkg/commands/stacks/configvars/configvars.h"

namespace configvars {

namespace {

struct UnsetOptions {
  std::vector<std::string> tags;
};

}  // namespace

std::unique_ptr<cli::Command> NewUnsetCommand(const context::Context& ctx,
                                              std::shared_ptr<stacks::Manager> manager,
                                              std::shared_ptr<const common::StackScope> scope) {
  // Held by the callback too, so the tags that parsing writes are still there when the command
  // runs.
  auto opts = std::make_shared<UnsetOptions>();
  auto cmd = std::make_unique<cli::Command>("unset");
  cmd->SetShort("unsets or removes variables from stacks")
      .SetArgs(cli::MinimumNArgs(1))
      .SetRun([ctx, manager, scope, opts](cli::Command&, const cli::Args& args) {
        // Every name given goes, in one request.
        return manager->UnsetConfigVarsUI(ctx, scope->environment, scope->stack, args, opts->tags);
      });
  TagFlag(&opts->tags, cmd->Flags());
  return cmd;
}

}  // namespace configvars

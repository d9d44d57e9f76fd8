/*
 * Builds the "remove" command, which passes the name flag to the manager's DeleteUI and returns
 * its error unchanged.
 */
#include "pkg/commands/watchers/watchers.h"

namespace watcherscmd {

namespace {

struct RemoveOptions {
  std::string name;
};

}  // namespace

std::unique_ptr<cli::Command> NewRemoveCommand(const context::Context& ctx,
                                               std::shared_ptr<watchers::Manager> manager) {
  auto opts = std::make_shared<RemoveOptions>();
  auto cmd = std::make_unique<cli::Command>("remove -n <name> [flags]");
  cmd->SetShort("removes a watcher so it no longer receives notifications")
      .SetExample("  tolv watchers remove -n somebody")
      .SetArgs(cli::MaximumNArgs(0))
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) {
        return manager->DeleteUI(ctx, opts->name);
      });
  cmd->Flags().String(&opts->name, "name", "n", "", "--name foo");
  // Only the flag's presence is required: "--name=" counts as set and sends an empty name to the
  // manager. A name given as a plain argument is refused.
  cmd->MarkFlagRequired("name");
  return cmd;
}

}  // namespace watcherscmd

/*
 * Builds the "add" command, which takes a watcher's name and link from two required flags and
 * passes them to the manager's CreateUI.
 */
#include "pkg/commands/watchers/watchers.h"

namespace watcherscmd {

namespace {

struct AddOptions {
  std::string name;
  std::string link;
};

}  // namespace

std::unique_ptr<cli::Command> NewAddCommand(const context::Context& ctx,
                                            std::shared_ptr<watchers::Manager> manager) {
  auto opts = std::make_shared<AddOptions>();
  auto cmd =
      std::make_unique<cli::Command>("add --name <name> --link <transport:recipient> [flags]");
  cmd->SetShort("adds a new watcher to the events in the environment")
      .SetExample("  tolv watchers add --name somebody --link mailto:somebody@example.com")
      .SetArgs(cli::ExactArgs(0))
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) {
        // The link goes over as typed: its transport:recipient form is not checked here, so "-l
        // no-colon" reaches the manager too.
        auto created = manager->CreateUI(ctx, opts->name, opts->link);
        return created.ok() ? errors::Error() : created.error();
      });
  auto& flags = cmd->Flags();
  flags.String(&opts->name, "name", "n", "", "--name foo");
  flags.String(&opts->link, "link", "l", "", "--link <transport:recipient>");
  // With either flag missing the framework refuses the command line and the callback does not run.
  cmd->MarkFlagRequired("name");
  cmd->MarkFlagRequired("link");
  return cmd;
}

}  // namespace watcherscmd

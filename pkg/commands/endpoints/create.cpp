/*
 * Builds the create subcommand: parsing writes --name into an options struct, and the handler
 * sends it to the manager with the group's environment text and the single domain, handing back
 * only the result's error.
 */
#include "pkg/commands/endpoints/endpoints.h"

namespace endpointscmd {

namespace {

struct CreateOptions {
  std::string name;
};

}  // namespace

std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<endpoints::Manager> manager) {
  // Shared with the handler, so the pointer given to the name flag stays valid after this function
  // returns.
  auto opts = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<cli::Command>("create <domain>");
  cmd->SetShort("creates a new endpoint to route incoming traffic from an internet domain")
      .AddAlias("add")
      .SetExample("  tolv endpoints create www.example.com")
      .SetArgs(cli::ExactArgs(1))
      .SetRun([ctx, manager, opts](cli::Command& cmd, const cli::Args& args) -> errors::Error {
        return manager->CreateUI(ctx, EnvironmentFlagValue(cmd), opts->name, args[0]).error();
      });
  cmd->Flags().String(&opts->name, "name", "", "", "--name mywww");
  return cmd;
}

}  // namespace endpointscmd

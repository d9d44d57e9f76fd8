/*
 * Assembles the endpoints group and reads its shared environment flag. The flag is persistent, so
 * the subcommands inherit it, and their handlers fetch its text by name at run time.
 */
#include "pkg/commands/endpoints/endpoints.h"
#include "pkg/commands/environments/environments.h"

namespace endpointscmd {

// Looks the flag up through the running subcommand, which sees the group's persistent flags. A
// command with no such flag yields an empty text, the same as a flag left unset.
std::string EnvironmentFlagValue(const cli::Command& cmd) {
  const cli::Flag* flag = cmd.LookupFlag("environment");
  return flag ? flag->value->String() : "";
}

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<endpoints::Manager> manager) {
  // The flag's value lives as long as the group: its handler holds it.
  auto environment = std::make_shared<std::string>();
  auto group = std::make_unique<cli::Command>("endpoints");
  group->SetShort("Expose stack services to the internet")
      .AddAlias("endpoint")
      .AddAlias("ep")
      .SetRun([environment](cli::Command& cmd, const cli::Args&) {
        cmd.PrintHelp();
        return errors::Error();
      });
  environmentscmd::EnvironmentFlag(environment.get(), group->PersistentFlags());
  group->AddCommand(NewCreateCommand(ctx, manager));
  group->AddCommand(NewListCommand(ctx, manager));
  group->AddCommand(NewDeleteCommand(ctx, manager));
  return group;
}

}  // namespace endpointscmd

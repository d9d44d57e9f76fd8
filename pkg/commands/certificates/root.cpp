/*
 * Builds the certificates group and attaches its four commands, which share one manager. The group
 * owns the environment flag; a command reads it by name when it runs, through
 * EnvironmentFlagValue, so the builders need no pointer to the flag's storage.
 */
#include "pkg/commands/certificates/certificates.h"
#include "pkg/commands/environments/environments.h"

namespace certificatescmd {

std::string EnvironmentFlagValue(const cli::Command& cmd) {
  const cli::Flag* flag = cmd.LookupFlag("environment");
  return flag ? flag->value->String() : "";
}

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<certificates::Manager> manager) {
  // The flag's value lives as long as the group: its handler holds it.
  auto environment = std::make_shared<std::string>();
  auto group = std::make_unique<cli::Command>("certificates");
  group
      ->SetShort(
          "TLS certificates for HTTPS endpoints, uploaded or automatically requested from Let's "
          "Encrypt")
      .AddAlias("certificate")
      .AddAlias("cert")
      .AddAlias("certs")
      .SetRun([environment](cli::Command& cmd, const cli::Args&) {
        cmd.PrintHelp();
        return errors::Error();
      });
  // Registered as persistent so that the subcommands accept it too, as in "list -e prod".
  environmentscmd::EnvironmentFlag(environment.get(), group->PersistentFlags());
  group->AddCommand(NewUploadCommand(ctx, manager));
  group->AddCommand(NewListCommand(ctx, manager));
  group->AddCommand(NewRequestCommand(ctx, manager));
  group->AddCommand(NewDeleteCommand(ctx, manager));
  return group;
}

}  // namespace certificatescmd

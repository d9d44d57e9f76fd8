/*
 * Builds the create command, which turns its flags and the words after -- into one CreateUI call.
 * The flags write into options that the run callback shares, so the values are read only once
 * parsing is done.
 */
#include "pkg/commands/services/services.h"
#include "pkg/ostrelcommons/refusals.h"

namespace servicescmd {

namespace {

struct CreateOptions {
  std::string name;
  std::string schedule;
};

}  // namespace

std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<services::Manager> manager,
                                               Scope scope) {
  auto opts = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<cli::Command>(
      "create -n <service name> [flags] -- [program] [program args]");
  cmd->SetShort("creates a new service to run a given program")
      .SetExample("tolv services create -n worker -- bundle exec sidekiq")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, opts, scope](cli::Command& cmd,
                                          const cli::Args& args) -> errors::Error {
        // An empty --schedule is a schedule too; no flag is none.
        std::optional<std::string> schedule;
        if (cmd.Changed("schedule")) schedule = opts->schedule;
        // With -n worker -- bundle exec sidekiq, the name is worker and args holds the three words
        // of the program.
        auto created =
            manager->CreateUI(ctx, scope->environment, scope->stack, opts->name, args, schedule);
        if (created.ok()) return {};
        // For a Refusal the usage text is switched off, which has to happen before the error goes
        // back to the framework.
        if (created.error().Is<ostrelcommons::Refusal>()) cmd.SetSilenceUsage(true);
        return created.error();
      });
  NameFlag(&opts->name, *cmd);
  cmd->Flags().String(&opts->schedule, "schedule", "", "", "--schedule \"@hourly\"");
  return cmd;
}

}  // namespace servicescmd

/*
 * Sends an update that holds just the attributes named on the command line. Flags are bound to one
 * shared options object, and the callback asks the command which of them were given before it
 * builds the changes. With none given it returns an error and the manager is not called.
 */
#include "pkg/commands/services/services.h"

namespace servicescmd {

namespace {

struct UpdateOptions {
  int64_t instances = 0;
  int64_t port = 0;
  std::string name;
  std::string schedule;
  SettingsFlags settings;
};

}  // namespace

std::unique_ptr<cli::Command> NewUpdateCommand(const context::Context& ctx,
                                               std::shared_ptr<services::Manager> manager,
                                               Scope scope) {
  // Owned by the callback as well, because the flags keep pointers into it that are written after
  // this function returns.
  auto opts = std::make_shared<UpdateOptions>();
  auto cmd = std::make_unique<cli::Command>("update -n <service name> [flags]");
  cmd->SetShort("updates an existing service")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, opts, scope](cli::Command& cmd, const cli::Args&) -> errors::Error {
        // A flag set to its default still counts: --instances 0 is a change.
        const bool instances = cmd.Changed("instances");
        const bool port = cmd.Changed("port");
        const bool schedule = cmd.Changed("schedule");
        auto settings = opts->settings.Export();
        if (!instances && !port && !schedule && !opts->settings.AnyChanged()) {
          return errors::New(
              "please specify attributes to change via --instances, --port, --schedule or any "
              "setting");
        }
        // Fields left unset here stay out of the request, so the service's other attributes are
        // not mentioned.
        ostrel::models::ServiceChanges changes;
        if (instances) changes.Instances = static_cast<double>(opts->instances);
        if (port) changes.Port = static_cast<double>(opts->port);
        // An empty schedule is still assigned: it is the request to remove the cron schedule.
        if (schedule) changes.CronSchedule = opts->schedule;
        // Assigned even when empty, so --port 0 alone gives {"port":0,"settings":[]}.
        changes.Settings = std::move(settings);
        return manager->UpdateUI(ctx, scope->environment, scope->stack, opts->name,
                                 std::move(changes));
      });
  cmd->Flags().Int(&opts->instances, "instances", "", 0, "--instances");
  cmd->Flags().Int(&opts->port, "port", "", 0, "--port");
  NameFlag(&opts->name, *cmd);
  cmd->Flags().String(&opts->schedule, "schedule", "", "",
                      "--schedule \"@hourly\" or --schedule \"\" to remove crons schedule");
  opts->settings.Initialize(*cmd);
  return cmd;
}

}  // namespace servicescmd

/*
 * Builds the logs command, whose callback turns the --since text into a start time and streams
 * from there through the manager, with no deployment chosen.
 */
#include "pkg/commands/logs/logs.h"

namespace logscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx, Manager manager) {
  auto since = std::make_shared<std::string>();
  auto cmd = std::make_unique<cli::Command>("logs");
  cmd->SetShort("Stdout and Stderr logs of the environment")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, since](cli::Command&, const cli::Args&) -> errors::Error {
        // Converted when the command runs, since a look-back counts from the current time; a bad
        // duration returns before StreamUI is called.
        auto start = logs::SinceToTime(*since);
        if (!start.ok()) return start.error();
        return manager->StreamUI(ctx, *start, std::nullopt);
      });
  cmd->Flags().String(since.get(), "since", "s", "1m",
                      "--since 15m for the last 15 minutes, --since 30s for the last 30 seconds, "
                      "--since 1h for the last hour");
  return cmd;
}

}  // namespace logscmd

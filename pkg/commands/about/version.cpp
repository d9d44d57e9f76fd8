#include "pkg/commands/about/about.h"
#include "platform/settings/settings.h"

namespace about {

std::unique_ptr<cli::Command> NewVersionCommand(const context::Context& ctx,
                                                std::shared_ptr<selfupgrades::Scheduler> upgrades) {
  auto cmd = std::make_unique<cli::Command>("version");
  cmd->SetShort("Version and Contact Information")
      .AddAlias("about")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, upgrades](cli::Command& c, const cli::Args&) {
        c.IO().Printf("Corvalen {}\n", upgrades->CurrentVersion());
        c.IO().Print("Need help? Support:\n");
        c.IO().Printf("\tEmail: {}\n", buildsettings::SupportAddress());
        // Checks now whatever the date (or waits for the check the root
        // already started); its outcome shows only in the log lines.
        (void)upgrades->Async(ctx)(ctx);
        return errors::Error();
      });
  return cmd;
}

}  // namespace about

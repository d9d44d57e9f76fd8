/*
 * Builds the request command, which asks the manager for a certificate for one domain.
 */
#include "pkg/commands/certificates/certificates.h"

namespace certificatescmd {

std::unique_ptr<cli::Command> NewRequestCommand(const context::Context& ctx,
                                                std::shared_ptr<certificates::Manager> manager) {
  auto cmd = std::make_unique<cli::Command>("request <domain>");
  cmd->SetShort("requests a certificate from Let's Encrypt that can be used in HTTP endpoints")
      .SetExample("  tolv certificates request www.example.com")
      .SetArgs(cli::ExactArgs(1))
      .SetRun([ctx, manager](cli::Command& cmd, const cli::Args& args) -> errors::Error {
        // RequestUI takes a list, so the single argument is wrapped; ExactArgs(1) guarantees that
        // args[0] exists. Only the error is kept, and the returned header is dropped.
        return manager->RequestUI(ctx, EnvironmentFlagValue(cmd), {args[0]}).error();
      });
  return cmd;
}

}  // namespace certificatescmd

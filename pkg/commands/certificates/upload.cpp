/*
 * Builds the upload command, which passes one or more file paths to the manager's CreateUI in the
 * order given.
 */
#include "pkg/commands/certificates/certificates.h"

namespace certificatescmd {

std::unique_ptr<cli::Command> NewUploadCommand(const context::Context& ctx,
                                               std::shared_ptr<certificates::Manager> manager) {
  auto cmd = std::make_unique<cli::Command>(
      "upload <ssl.cert ssl.key | full-chain-ssl.cert ssk.key | full-chain-privkey.pem>");
  cmd->SetShort("Uploads certificate files to be used in HTTPS endpoints")
      .SetExample(
          "  tolv certificates upload full-chain.cert ssl.key\n"
          "  tolv certificates upload ssl.cert ca.cert ssl.key")
      .SetArgs(cli::MinimumNArgs(1))
      .SetRun([ctx, manager](cli::Command& cmd, const cli::Args& args) -> errors::Error {
        // The paths go on unopened; which file is the certificate and which the key is not decided
        // here. The returned header is dropped and only the error is kept.
        return manager->CreateUI(ctx, EnvironmentFlagValue(cmd), args).error();
      });
  return cmd;
}

}  // namespace certificatescmd

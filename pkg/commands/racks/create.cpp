/*
 * Builds the racks create command, which passes an optional name and three flags to the manager's
 * CreateUI and returns its error, if any. The flags write into a shared record that the callback
 * reads when it runs.
 */
#include "pkg/commands/racks/racks.h"

namespace rackscmd {

namespace {

struct CreateOptions {
  std::string region;
  std::string provider;
  std::string size;
};

}  // namespace

std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx, Manager manager) {
  auto opts = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<cli::Command>("create <name>");
  cmd->SetShort("creates a new rack")
      .SetExample(
          "  # given a provider account named my-aws:\n"
          "  tolv racks create rack1 --provider my-aws --region us-west-2")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args& args) {
        // Without an argument the name goes over as an empty string. CreateUI takes the provider
        // before the region, the reverse of the record's order.
        auto created = manager->CreateUI(ctx, args.empty() ? "" : args[0], opts->provider,
                                         opts->region, opts->size);
        return created.ok() ? errors::Error() : created.error();
      });
  auto& flags = cmd->Flags();
  flags.String(&opts->region, "region", "", "", "--region nyc3");
  flags.String(&opts->provider, "provider", "", "", "--provider <provider account name>");
  flags.String(&opts->size, "size", "", "", "--size s1");
  return cmd;
}

}  // namespace rackscmd

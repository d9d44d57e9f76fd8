/*
 * Builds the create command, which gathers an optional name and the credential flags into one
 * record and passes them to the manager's CreateUI. Parsing fills the record before the callback
 * reads it. Values go over unchecked, so judging them is left to the manager.
 */
#include "pkg/commands/providers/providers.h"

namespace providerscmd {

namespace {

struct CreateOptions {
  std::string name;
  std::string vendor;
  std::string token;
  std::string access_key_id;
  std::string secret_access_key;
  bool unmasked = false;
};

}  // namespace

std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<providers::Manager> manager) {
  auto opts = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<cli::Command>("create [name]");
  cmd->SetShort("creates a new provider")
      .SetExample(
          "  tolv providers create my-do --vendor do --token <DigitalOcean API token>\n"
          "  tolv providers create my-aws --vendor aws --access-key-id <AWS IAM Access Key ID> "
          "--secret-access-key <AWS IAM Secret Access Key>")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args& args) {
        // A second argument has already been refused, so args holds the name or nothing; a missing
        // name becomes an empty string.
        opts->name = args.empty() ? "" : args[0];
        // CreateUI takes the vendor after the credentials, unlike the record's order. These are
        // all strings, so a swap would still compile.
        auto created = manager->CreateUI(ctx, opts->name, opts->token, opts->access_key_id,
                                         opts->secret_access_key, opts->vendor, opts->unmasked);
        return created.ok() ? errors::Error() : created.error();
      });
  auto& flags = cmd->Flags();
  // The flags keep pointers into the record, which stays alive through the callback's copy of
  // opts.
  flags.String(&opts->vendor, "vendor", "", "", "--vendor <aws>");
  flags.String(&opts->token, "token", "", "", "--token <DigitalOcean API token>");
  flags.String(&opts->access_key_id, "access-key-id", "", "",
               "--access-key-id <AWS IAM Access Key ID>");
  flags.String(&opts->secret_access_key, "secret-access-key", "", "",
               "--secret-access-key <AWS IAM Secret Access Key>");
  flags.Bool(&opts->unmasked, "unmasked", "", false,
             "allows entry of the credential secrets without any terminal mask");
  return cmd;
}

}  // namespace providerscmd

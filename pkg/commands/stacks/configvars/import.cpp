/*
 * Gathers variable changes from one source and sends them to the manager in a single call. The
 * source is the process environment for names given as arguments, otherwise a JSON file, otherwise
 * an env file. Each is reduced to the same map of name to optional text, where no text means
 * unset, and a failure in reading or parsing returns before anything is sent.
 */
#include <fmt/core.h>

#include "pkg/commands/filescmd/files.h"
#include "pkg/commands/stacks/configvars/configvars.h"
#include "platform/dotenv/dotenv.h"
#include "platform/json/json.h"
#include "platform/os/os.h"

namespace configvars {

namespace {

// Both file names are empty by default, and an empty one counts as not given.
struct ImportOptions {
  std::vector<std::string> tags;
  std::string json_file;
  std::string env_file;
};

// Shown where a message would otherwise carry the value of a variable.
constexpr char kMasked[] = "[masked]";

// Names taken from the process's environment. An assignment is refused;
// the message names the variable and never shows its value.
errors::Result<stacks::ConfigVarChanges> FromEnvironment(const cli::Args& args) {
  stacks::ConfigVarChanges changes;
  for (const auto& arg : args) {
    // The first equals sign ends the name, so A=b=c is refused as an assignment to A, with the
    // rest kept out of the message.
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      const std::string name = arg.substr(0, eq);
      return errors::Errorf(
          "'{}={}' is not a valid variable name, to assign '{}' to the env variable '{}' see: "
          "tolv help config set",
          name, kMasked, kMasked, name);
    }
    // A name given twice lands on the same entry, so it is sent once.
    changes[arg] = os::Getenv(arg);
  }
  return changes;
}

// A JSON object of texts (set) and nulls (unset).
errors::Result<stacks::ConfigVarChanges> FromJSON(std::string_view text) {
  json::ParseOptions o;
  // Lets through a file that an editor saved with a byte order mark in front of the object.
  o.skip_bom = true;
  auto doc = json::Parse(text, o);
  if (!doc.ok()) return doc.error();
  // Valid JSON such as an array or a bare text is refused here, by its type name and without its
  // content.
  if (!doc->is_object()) {
    return errors::Errorf("cannot unmarshal {} into an object of variables", json::TypeName(*doc));
  }
  stacks::ConfigVarChanges changes;
  for (const auto& [name, value] : doc->members()) {
    if (value.is_null()) {
      // The entry stays in the map without a text: {"A":"x","B":null} sets A and unsets B, while a
      // name absent from the object is not part of the changes.
      changes[name] = std::nullopt;
    } else if (value.is_string()) {
      changes[name] = value.text();
    } else {
      // Numbers, booleans and nested values are not converted to text. One such member fails the
      // whole import, including the members already collected.
      return json::UnmarshalError(value, name, "string");
    }
  }
  return changes;
}

}  // namespace

std::unique_ptr<cli::Command> NewImportCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager,
                                               std::shared_ptr<const common::StackScope> scope) {
  auto opts = std::make_shared<ImportOptions>();
  auto cmd = std::make_unique<cli::Command>("import");
  cmd->SetShort(
         "imports configurations from existing sources such .env file, json file or shell env "
         "variables")
      .SetLong("You can use this command to import configuration variables")
      .SetExample(
          "  echo '{\"GREETING\":\"hello\",\"OLD\":null}' | tolv stacks config import "
          "--json-file=-\n"
          "  tolv stacks config import --json-file ./config.json\n"
          "  tolv stacks config import --env-file .env\n"
          "  tolv stacks config import DATABASE_URL")
      .SetArgs(cli::AnyArgs())
      .SetRun(
          [ctx, manager, scope, opts](cli::Command& self, const cli::Args& args) -> errors::Error {
            // Starts as a successful empty set, which the chosen branch replaces.
            errors::Result<stacks::ConfigVarChanges> changes = stacks::ConfigVarChanges{};
            // The order of the branches is the precedence and just one is taken: with both a name
            // and --json-file on the line, the file is not even read.
            if (!args.empty()) {
              changes = FromEnvironment(args);
            } else if (!opts->json_file.empty()) {
              auto text = filescmd::ReadFileArgument(self.IO(), opts->json_file, "--json-file");
              if (!text.ok()) return text.error();
              changes = FromJSON(*text);
            } else if (!opts->env_file.empty()) {
              auto text = filescmd::ReadFileArgument(self.IO(), opts->env_file, "--env-file");
              if (!text.ok()) return text.error();
              auto vars = dotenv::Parse(*text);
              if (!vars.ok()) return errors::Wrap(vars.error(), "failed to parse env file");
              stacks::ConfigVarChanges found;
              // The values can be moved out because the parsed list is not used again.
              for (auto& [name, value] : *vars) found[name] = std::move(value);
              changes = std::move(found);
            } else {
              // No source was named, so the command shows its help and ends as a success without
              // calling the manager.
              self.PrintHelp();
              return {};
            }
            // Reports failures of FromEnvironment and FromJSON; the reading errors have already
            // returned above. It must precede the use of *changes.
            if (!changes.ok()) return changes.error();
            return manager->SetConfigVarsUI(ctx, scope->environment, scope->stack, *changes,
                                            opts->tags);
          });
  TagFlag(&opts->tags, cmd->Flags());
  cmd->Flags().String(&opts->json_file, "json-file", "", "", "--json-file");
  cmd->Flags().String(&opts->env_file, "env-file", "", "", "--env-file");
  return cmd;
}

}  // namespace configvars

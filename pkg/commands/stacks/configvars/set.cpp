/*
 * Sets one variable from a NAME=value argument, where the value may stand for standard input or
 * for a file. The value is replaced step by step, first from stdin and then from the file, and the
 * final text goes to SetConfigVarUI with the tags. A read failure ends the command before the
 * manager is called.
 */
#include "pkg/commands/stacks/configvars/configvars.h"
#include "platform/fs/fs.h"
#include "platform/logging/plain.h"

namespace configvars {

namespace {

struct SetOptions {
  bool from_stdin = false;
  bool from_file = false;
  std::vector<std::string> tags;
};

}  // namespace

std::unique_ptr<cli::Command> NewSetCommand(const context::Context& ctx,
                                            std::shared_ptr<stacks::Manager> manager,
                                            std::shared_ptr<const common::StackScope> scope) {
  auto opts = std::make_shared<SetOptions>();
  auto cmd = std::make_unique<cli::Command>("set");
  cmd->SetShort("sets variables values in stacks")
      .SetLong(
          "You can use this command to set environment variables in stacks that are propagated "
          "to all its services")
      .SetExample(
          "  tolv stacks config set GREETING=\"hello world\"\n"
          "  echo -n \"hello world\" | tolv stacks config set --stdin GREETING=-\n"
          "  tolv stacks config set --file TLS_KEY=./certs/server.key")
      .SetArgs(cli::ExactArgs(1))
      .SetRun(
          [ctx, manager, scope, opts](cli::Command& self, const cli::Args& args) -> errors::Error {
            // ExactArgs(1) guarantees the argument. Both parts are local, so value can be
            // overwritten below.
            auto [name, value] = stacks::ParseConfigVarAssignment(args[0]);
            if (opts->from_stdin) {
              if (value == "-") {
                // Standard input is read only for the wildcard and taken whole: without -n, the
                // newline that echo adds would become part of the value.
                auto input = io::ReadAll(self.IO().In());
                if (!input.ok()) {
                  return errors::Wrap(input.error(), "failed to read stdin(activated by --stdin)");
                }
                value = *input;
              } else {
                // Just a warning: the value as typed stays in use.
                logging::Std().Print("WARN: --stdin enabled but value is not stdin wildcard -");
              }
            }
            // Runs after the stdin step, so with both flags and NAME=- the text read from stdin is
            // taken as the path of the file.
            if (opts->from_file) {
              auto content = fs::ReadFile(value);
              if (!content.ok()) {
                // value still holds the path at this point, which is what the message shows; the
                // content replaces it only after a successful read.
                return errors::Wrapf(content.error(), "failed to read file {}(activated by --file)",
                                     value);
              }
              value = *content;
            }
            // Checked last, so that an empty file or empty input is noticed as well as NAME= on
            // the line. The empty value is still set.
            if (value.empty()) {
              logging::Std().Print(
                  "WARN: An empty value is not the same as unsetting or clearing the value, see: "
                  "tolv help config unset");
            }
            return manager->SetConfigVarUI(ctx, scope->environment, scope->stack, name, value,
                                           opts->tags);
          });
  cmd->Flags().Bool(&opts->from_stdin, "stdin", "", false, "--stdin");
  cmd->Flags().Bool(&opts->from_file, "file", "", false, "--file");
  TagFlag(&opts->tags, cmd->Flags());
  return cmd;
}

}  // namespace configvars

// A tree of nested commands: use lines, descriptions, aliases, hidden
// commands, typed flags (local and persistent), argument rules, persistent
// pre-run and post-run hooks, generated help and usage.
//
// Execution of one command line, in this order: find the sub-command (the
// first registered name or alias that matches wins); parse the flags; help
// asked for, or a command without a handler, prints help; check the
// argument rule; the nearest persistent pre-run hook; the required flags;
// the handler; after a handler that succeeded, the nearest persistent
// post-run hook. A failure is reported on standard error as "Error: " and
// the message (control characters escaped: it may carry a server's text),
// followed by the command's usage unless the command turned usage off.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cli/flags.h"
#include "platform/errors/error.h"
#include "platform/iostreams/iostreams.h"

namespace cli {

class Command;

using Args = std::vector<std::string>;
// A handler or hook: the command that runs and its positional arguments.
using RunFunc = std::function<errors::Error(Command& cmd, const Args& args)>;
// Checks the positional arguments before the command runs.
using ArgsRule = std::function<errors::Error(const Command& cmd, const Args& args)>;

// Any number of arguments; the handler decides what to do with them.
ArgsRule AnyArgs();
// "accepts N arg(s), received M".
ArgsRule ExactArgs(size_t n);
// "accepts at most N arg(s), received M".
ArgsRule MaximumNArgs(size_t n);
// "requires at least N arg(s), only received M".
ArgsRule MinimumNArgs(size_t n);

class Command {
 public:
  // use: the command's name followed by what the usage line shows of its
  // arguments and flags ("create -n <service name> [flags]").
  explicit Command(std::string use);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  Command& SetShort(std::string s);
  Command& SetLong(std::string s);
  Command& SetExample(std::string s);
  Command& AddAlias(std::string alias);
  Command& SetHidden(bool hidden);
  Command& SetArgs(ArgsRule rule);
  Command& SetRun(RunFunc run);
  Command& SetPersistentPreRun(RunFunc hook);
  Command& SetPersistentPostRun(RunFunc hook);
  // With usage off a failure is reported without the usage text. A handler
  // may turn it off while it runs.
  Command& SetSilenceUsage(bool silence);

  // Adds a sub-command and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);

  // Flags of this command only.
  FlagSet& Flags() { return flags_; }
  // Flags of this command and of every command below it.
  FlagSet& PersistentFlags() { return persistent_; }
  // Looks a flag up among the ones this command accepts.
  Flag* LookupFlag(std::string_view name) const;
  // Whether the command line set the flag (false for unknown names).
  bool Changed(std::string_view name) const;
  // Marks a local flag required; the flag must exist.
  void MarkFlagRequired(std::string_view name);

  const std::string& Use() const { return use_; }
  // The first word of the use line.
  std::string Name() const;
  const std::string& Short() const { return short_; }
  const std::string& Long() const { return long_; }
  const std::string& Example() const { return example_; }
  const std::vector<std::string>& Aliases() const { return aliases_; }
  bool Hidden() const { return hidden_; }
  bool SilenceUsage() const { return silence_usage_; }
  // Names from the root, separated by blanks ("tolv environments create").
  std::string CommandPath() const;
  // The command path of the parent and the use line, with " [flags]"
  // appended when the command has flags and the use line does not say so.
  std::string UseLine() const;

  Command* Parent() const { return parent_; }
  const Command& Root() const;
  Command& Root();
  // Sub-commands in registration order.
  std::vector<Command*> Commands() const;
  bool Runnable() const { return static_cast<bool>(run_); }
  bool HasSubCommands() const { return !children_.empty(); }
  // Listed in help: neither hidden nor the built-in help command, and either
  // runnable or the parent of such a command.
  bool IsAvailable() const;
  bool HasAvailableSubCommands() const;
  bool IsHelpCommand() const { return is_help_; }

  // Own flags (local and persistent, the help flag included), and the
  // persistent flags inherited from above.
  std::vector<Flag*> LocalFlags() const;
  std::vector<Flag*> InheritedFlags() const;

  // The streams of the running command line; valid while Execute runs.
  iostreams::IOStreams& IO() const;

  // Help: the long description (else the short one) and the usage.
  std::string HelpText() const;
  std::string UsageText() const;
  // Help on standard output; usage on standard error.
  void PrintHelp() const;
  void PrintUsage() const;

  // Runs one command line (without the program name) on the root command.
  // Everything the user should see has been written when it returns; the
  // result is the error of the failed step, if any.
  errors::Error Execute(iostreams::IOStreams& ios, const Args& args);

  // Adds the built-in help command to a root with sub-commands (Execute
  // does this itself).
  void InitHelpCommand();

 private:
  struct Found {
    Command* cmd;
    Args args;  // the command line less the words naming commands
  };
  Found Find(const Args& args);
  Command* FindChild(std::string_view word) const;
  bool TakesValue(std::string_view arg) const;
  errors::Error Run(const Args& args);
  const RunFunc* NearestPreRun() const;
  const RunFunc* NearestPostRun() const;

  std::string use_, short_, long_, example_;
  std::vector<std::string> aliases_;
  bool hidden_ = false;
  bool silence_usage_ = false;
  bool is_help_ = false;
  ArgsRule args_rule_;
  RunFunc run_, pre_run_, post_run_;
  FlagSet flags_;
  FlagSet persistent_;
  bool help_flag_ = false;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  iostreams::IOStreams* io_ = nullptr;  // set on the root while executing
};

}  // namespace cli

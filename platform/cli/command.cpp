/*
 * Runs a tree of commands. Execute starts at the root, lets Find follow the command words
 * downwards, and gives the remaining arguments to the Run of the command it reached, which parses
 * flags, checks arguments and calls the hooks around the run function. Persistent flags and hooks
 * are found by walking up parent_, so a command sees them only once AddCommand has attached it.
 * The streams are kept in the root for the whole tree, and help and usage texts are built from the
 * tree when they are needed.
 */
#include "platform/cli/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "platform/strconv/escape.h"
#include "platform/strconv/quote.h"

namespace cli {

// A default Error tests as false, which Run takes as acceptance; the other rules return one in the
// same way when the count fits.
ArgsRule AnyArgs() {
  return [](const Command&, const Args&) { return errors::Error(); };
}

ArgsRule ExactArgs(size_t n) {
  return [n](const Command&, const Args& args) {
    if (args.size() == n) return errors::Error();
    return errors::Errorf("accepts {} arg(s), received {}", n, args.size());
  };
}

ArgsRule MaximumNArgs(size_t n) {
  return [n](const Command&, const Args& args) {
    if (args.size() <= n) return errors::Error();
    return errors::Errorf("accepts at most {} arg(s), received {}", n, args.size());
  };
}

ArgsRule MinimumNArgs(size_t n) {
  return [n](const Command&, const Args& args) {
    if (args.size() >= n) return errors::Error();
    return errors::Errorf("requires at least {} arg(s), only received {}", n, args.size());
  };
}

// Gives --help the address of this object's own help_flag_, so a Command must stay where it was
// built.
Command::Command(std::string use) : use_(std::move(use)) {
  flags_.Bool(&help_flag_, "help", "h", false, "help for " + Name());
}

Command& Command::SetShort(std::string s) {
  short_ = std::move(s);
  return *this;
}
Command& Command::SetLong(std::string s) {
  long_ = std::move(s);
  return *this;
}
Command& Command::SetExample(std::string s) {
  example_ = std::move(s);
  return *this;
}
Command& Command::AddAlias(std::string alias) {
  aliases_.push_back(std::move(alias));
  return *this;
}
Command& Command::SetHidden(bool hidden) {
  hidden_ = hidden;
  return *this;
}
Command& Command::SetArgs(ArgsRule rule) {
  args_rule_ = std::move(rule);
  return *this;
}
Command& Command::SetRun(RunFunc run) {
  run_ = std::move(run);
  return *this;
}
Command& Command::SetPersistentPreRun(RunFunc hook) {
  pre_run_ = std::move(hook);
  return *this;
}
Command& Command::SetPersistentPostRun(RunFunc hook) {
  post_run_ = std::move(hook);
  return *this;
}
Command& Command::SetSilenceUsage(bool silence) {
  silence_usage_ = silence;
  return *this;
}

// Returns the child, not this command as the setters do, so a chained call goes on with the child.
// The reference outlives growth of children_, since the vector holds pointers. The child keeps a
// plain pointer back, so the parent must not move.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> out = flags_.All();
  for (Flag* f : persistent_.All()) out.push_back(f);
  return out;
}

// Walks from the nearest parent to the root and skips names already taken by this command or a
// nearer ancestor, so the closest definition of a flag wins.
std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  auto known = [&](const Flag* f) {
    auto same = [&](const Flag* g) { return g->name == f->name; };
    return flags_.Lookup(f->name) != nullptr || persistent_.Lookup(f->name) != nullptr ||
           std::any_of(out.begin(), out.end(), same);
  };
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (Flag* f : p->persistent_.All()) {
      if (!known(f)) out.push_back(f);
    }
  }
  return out;
}

Flag* Command::LookupFlag(std::string_view name) const {
  for (Flag* f : LocalFlags()) {
    if (f->name == name) return f;
  }
  for (Flag* f : InheritedFlags()) {
    if (f->name == name) return f;
  }
  return nullptr;
}

// An unknown name counts as not changed.
bool Command::Changed(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f != nullptr && f->changed;
}

// Looks only in this command's own two sets, not in inherited flags. An unknown name trips the
// assert, or does nothing where asserts are off.
void Command::MarkFlagRequired(std::string_view name) {
  Flag* f = flags_.Lookup(name);
  if (f == nullptr) f = persistent_.Lookup(name);
  assert(f != nullptr && "required flag not registered");
  if (f != nullptr) f->required = true;
}

// The first word of use_: "help [command]" gives "help". Without a space, find returns npos and
// substr keeps the whole string.
std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ == nullptr ? use_ : parent_->CommandPath() + " " + use_;
  auto visible = [](const Flag* f) { return !f->hidden; };
  auto local = LocalFlags(), inherited = InheritedFlags();
  bool has_flags = std::any_of(local.begin(), local.end(), visible) ||
                   std::any_of(inherited.begin(), inherited.end(), visible);
  // A use_ that places "[flags]" itself does not get a second one.
  if (has_flags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

// Calls HasAvailableSubCommands, which calls this again for each child, so a group whose children
// are all hidden is itself unavailable. The help command never counts; otherwise adding it would
// make a tree look as if it had something to offer.
bool Command::IsAvailable() const {
  if (hidden_ || is_help_) return false;
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAvailable(); });
}

// Walks to the root because Execute stores the streams only there; printing help or usage before
// the first Execute trips the assert.
iostreams::IOStreams& Command::IO() const {
  iostreams::IOStreams* io = Root().io_;
  assert(io != nullptr && "IO used outside Execute");
  return *io;
}

namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

std::string Command::UsageText() const {
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  const bool subs = HasAvailableSubCommands();
  if (subs) out += "\n  " + CommandPath() + " [command]";
  if (!aliases_.empty()) {
    out += "\n\nAliases:\n  " + Name();
    for (const auto& a : aliases_) out += ", " + a;
  }
  if (!example_.empty()) out += "\n\nExamples:\n" + TrimRight(example_);
  if (subs) {
    std::vector<const Command*> listed;
    for (const auto& c : children_) {
      // IsAvailable refuses the help command, so it is let in by name of its flag here.
      if (c->IsAvailable() || c->is_help_) listed.push_back(c.get());
    }
    std::sort(listed.begin(), listed.end(),
              [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    size_t width = 0;
    for (const Command* c : listed) width = std::max(width, c->Name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* c : listed) {
      // Trims the padding that a command without a short text would leave at the end of its line.
      out += TrimRight(fmt::format("\n  {:<{}}   {}", c->Name(), width, c->short_));
    }
  }
  std::string local = FlagUsages(LocalFlags());
  if (!local.empty()) out += "\n\nFlags:\n" + TrimRight(local);
  std::string inherited = FlagUsages(InheritedFlags());
  if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + TrimRight(inherited);
  if (subs) {
    out += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.",
                       CommandPath());
  }
  return out + "\n";
}

// The long text replaces the short one when both are set. Usage is left out for a command that can
// neither run nor lead to others.
std::string Command::HelpText() const {
  std::string out = TrimRight(long_.empty() ? short_ : long_);
  if (!out.empty()) out += "\n\n";
  if (Runnable() || HasSubCommands()) out += UsageText();
  return out;
}

void Command::PrintHelp() const { IO().Print(HelpText()); }
void Command::PrintUsage() const { IO().PrintErr(UsageText()); }

Command* Command::FindChild(std::string_view word) const {
  for (const auto& c : children_) {
    if (c->Name() == word) return c.get();
    for (const auto& a : c->aliases_) {
      if (a == word) return c.get();
    }
  }
  return nullptr;
}

// Tells whether the word after arg belongs to it as a value, judged by the flags this command
// knows. FirstWord passes only words of two or more characters that start with '-', which the
// substr calls rely on.
bool Command::TakesValue(std::string_view arg) const {
  auto flags = LocalFlags();
  for (Flag* f : InheritedFlags()) flags.push_back(f);
  if (arg.substr(0, 2) == "--") {
    std::string_view body = arg.substr(2);
    // "--name=value" carries its value with it.
    if (body.find('=') != std::string_view::npos) return false;
    for (Flag* f : flags) {
      if (f->name == body) return !f->value->IsBool();
    }
    return true;  // unknown: most flags take a value
  }
  std::string_view group = arg.substr(1);
  for (size_t j = 0; j < group.size(); ++j) {
    Flag* f = nullptr;
    for (Flag* g : flags) {
      if (g->shorthand.size() == 1 && g->shorthand[0] == group[j]) f = g;
    }
    // An unknown letter is taken to need a value only when it stands alone, as in "-x".
    if (f == nullptr) return group.size() == 1;
    if (j + 1 < group.size() && group[j + 1] == '=') return false;
    // A flag with a value takes the rest of the group. With a boolean v and a valued o, "-vo"
    // needs the next word, while "-ofile" already has its value.
    if (!f->value->IsBool()) return j + 1 == group.size();
  }
  return false;
}

namespace {

// Position of the first word that is neither a flag nor a flag's value,
// before any "--"; npos when there is none.
template <class TakesValue>
size_t FirstWord(const Args& args, TakesValue takes_value) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (s.size() >= 2 && s[0] == '-') {
      // Steps over the value too, so it is not mistaken for a command word.
      if (takes_value(s)) ++i;
      continue;
    }
    return i;
  }
  return std::string::npos;
}

}  // namespace

// Goes down one child for each command word and stops at the first word that names none. Only the
// command words are removed: if --out takes a value, "--out x add f" reaches add with "--out x f"
// left for Run to parse.
Command::Found Command::Find(const Args& args) {
  Command* cmd = this;
  Args rest = args;
  for (;;) {
    // Asks the command reached so far, since each level can know different flags; the search
    // starts again from the front after every step down.
    size_t pos = FirstWord(rest, [cmd](std::string_view s) { return cmd->TakesValue(s); });
    if (pos == std::string::npos) break;
    Command* child = cmd->FindChild(rest[pos]);
    if (child == nullptr) break;
    rest.erase(rest.begin() + static_cast<long>(pos));
    cmd = child;
  }
  return {cmd, std::move(rest)};
}

namespace {

// At the root of a tree, a word that names no command is an error rather
// than an argument (unless the root chose its own argument rule).
errors::Error UnknownCommand(const Command& cmd, const Args& args, bool has_rule,
                             const std::function<bool(std::string_view)>& takes_value) {
  if (has_rule || cmd.Parent() != nullptr || !cmd.HasSubCommands()) return {};
  size_t pos = FirstWord(args, takes_value);
  if (pos == std::string::npos) {
    // "--" ends the flags, not the command words: "tolv -- nosuch" is as
    // unknown as "tolv nosuch".
    auto dashes = std::find(args.begin(), args.end(), "--");
    // With nothing after "--" there is no word to complain about.
    if (dashes == args.end() || dashes + 1 == args.end()) return {};
    pos = static_cast<size_t>(dashes + 1 - args.begin());
  }
  return errors::Errorf("unknown command {} for {}", strconv::Quote(args[pos]),
                        strconv::Quote(cmd.CommandPath()));
}

}  // namespace

// Adds a help command to a root that has children. Execute calls this each time, so the check for
// an existing one keeps repeated runs from adding another and leaves a command already named
// "help" in place.
void Command::InitHelpCommand() {
  if (parent_ != nullptr || children_.empty()) return;
  for (const auto& c : children_) {
    if (c->is_help_ || c->Name() == "help") return;
  }
  auto help = std::make_unique<Command>("help [command]");
  help->is_help_ = true;
  help->SetShort("Help about any command")
      .SetLong(fmt::format("Help provides help for any command in the application.\n"
                           "Simply type {} help [path to command] for full details.",
                           Name()))
      .SetRun([](Command& cmd, const Args& args) -> errors::Error {
        Command& root = cmd.Root();
        // Resolves the topic from the root, in the same way as Execute resolves a command line.
        Found found = root.Find(args);
        auto takes = [c = found.cmd](std::string_view s) { return c->TakesValue(s); };
        // Passing false for the rule keeps a root with its own argument rule from accepting
        // unknown topics. The second test refuses any arguments that led nowhere, flags included.
        // Words left over below the root are let through, so a known command followed by an
        // unknown word shows that command's help.
        if (UnknownCommand(*found.cmd, found.args, false, takes) ||
            (found.cmd == &root && !args.empty())) {
          return errors::Errorf("unknown help topic {}",
                                strconv::Quote(fmt::format("{}", fmt::join(args, " "))));
        }
        found.cmd->PrintHelp();
        return {};
      });
  AddCommand(std::move(help));
}

// Only the closest hook is used: one set on a command replaces those of its ancestors and does not
// run along with them.
const RunFunc* Command::NearestPreRun() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->pre_run_) return &c->pre_run_;
  }
  return nullptr;
}

const RunFunc* Command::NearestPostRun() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->post_run_) return &c->post_run_;
  }
  return nullptr;
}

// The order matters: flags are parsed first so that help can be shown even when arguments or
// required flags are wrong.
errors::Error Command::Run(const Args& args) {
  std::vector<Flag*> flags = LocalFlags();
  for (Flag* f : InheritedFlags()) flags.push_back(f);
  auto positional = ParseFlags(flags, args);
  if (!positional.ok()) return positional.error();
  // Help asked for, or a command that only groups others: no hook runs.
  if (help_flag_ || !run_) {
    PrintHelp();
    return {};
  }
  if (args_rule_) {
    if (auto err = args_rule_(*this, *positional)) return err;
  }
  if (const RunFunc* pre = NearestPreRun()) {
    if (auto err = (*pre)(*this, *positional)) return err;
  }
  // Checked after the pre-run hook, so that hook also runs when a required flag is missing.
  std::vector<std::string> missing;
  for (Flag* f : flags) {
    if (f->required && !f->changed) missing.push_back(f->name);
  }
  if (!missing.empty()) {
    // Sorted, so the message does not depend on the order of registration.
    std::sort(missing.begin(), missing.end());
    // The separator closes one quote and opens the next: a and b read "a", "b".
    return errors::Errorf("required flag(s) \"{}\" not set", fmt::join(missing, "\", \""));
  }
  if (auto err = run_(*this, *positional)) return err;
  // Reached only when the run function succeeded; the hook's own error becomes the result.
  if (const RunFunc* post = NearestPostRun()) return (*post)(*this, *positional);
  return {};
}

// Starts from the root even when called on a child. Errors are both printed here and returned, so
// a caller that prints them again shows them twice. The streams must outlive the use of IO, as the
// root keeps only their address.
errors::Error Command::Execute(iostreams::IOStreams& ios, const Args& args) {
  Command& root = Root();
  root.io_ = &ios;
  root.InitHelpCommand();
  Found found = root.Find(args);
  Command* cmd = found.cmd;
  auto takes = [cmd](std::string_view s) { return cmd->TakesValue(s); };
  // Must come before Run, which would otherwise print help and report success for an unknown word
  // at a root that has no run function.
  if (auto err = UnknownCommand(*cmd, found.args, static_cast<bool>(cmd->args_rule_), takes)) {
    ios.PrintErrf("Error: {}\n", strconv::EscapeControls(err.message()));
    ios.PrintErrf("Run '{} --help' for usage.\n", cmd->CommandPath());
    return err;
  }
  errors::Error err = cmd->Run(found.args);
  if (err) {
    ios.PrintErrf("Error: {}\n", strconv::EscapeControls(err.message()));
    // Looks at the setting of the command that failed, not at its parents'.
    if (!cmd->silence_usage_) cmd->PrintUsage();
  }
  return err;
}

}  // namespace cli

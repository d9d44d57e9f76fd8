/*
 * Runs whole command lines through a small command tree and compares what ran, what reached the
 * two output streams and which error came back. The Tree builds the commands, its handlers and
 * hooks append to a shared log, and RunLine executes one line on test streams and gathers
 * everything into an Outcome. Usage walks the same tree by command name to get the text an error
 * report should end with. Log entries, flag values and flag marks stay in a Tree after a run, so a
 * fresh one is needed for each command line that is checked on its own.
 */
#include "platform/cli/command.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using cli::Args;
using cli::Command;

// A small tree with one of everything; every handler and hook appends to a
// log so a case can tell what ran.
struct Tree {
  // Entries stand in execution order, so comparing the joined log checks the order of hooks and
  // handler as well as their presence.
  std::vector<std::string> log;
  // The flags hold the addresses of these fields and the lambdas capture this, so a Tree must stay
  // where it was constructed; moving one would leave both pointing at the old object.
  std::string stack, env, name;
  bool verbose = false, quiet = false;
  int64_t count = 0;
  duration::Duration wait{};
  std::vector<std::string> tags;
  // Declared last and therefore destroyed first, while the variables its flags and handlers refer
  // to still exist.
  std::unique_ptr<Command> root;

  // Logs the command path and each argument in brackets, so "stacks list a b" becomes "run tolv
  // stacks list [a] [b]". The path is built from registered names, which is why a call through the
  // aliases "st ls" logs the same "tolv stacks list".
  cli::RunFunc Record() {
    return [this](Command& cmd, const Args& args) {
      std::string entry = "run " + cmd.CommandPath();
      for (const auto& a : args) entry += " [" + a + "]";
      log.push_back(entry);
      return errors::Error();
    };
  }

  // Each command is configured through a local pointer or through the reference AddCommand
  // returns. Once a local has been moved into its parent it is null and must not be used again.
  // Registration order matters too: several tests reach "stacks" and "list" as the first entry of
  // Commands().
  Tree() {
    root = std::make_unique<Command>("tolv");
    // This handler prints help without logging, so an empty command line shows up as "pre; post"
    // with no run entry between them. That sets it apart from "--help", which leaves the log
    // empty.
    root->SetShort("Test tool").SetRun([](Command& cmd, const Args&) {
      cmd.PrintHelp();
      return errors::Error();
    });
    // No command below the root sets a hook of its own, so this one is the nearest for the whole
    // tree.
    root->SetPersistentPreRun([this](Command&, const Args&) {
      log.push_back("pre");
      return errors::Error();
    });
    root->SetPersistentPostRun([this](Command&, const Args&) {
      log.push_back("post");
      return errors::Error();
    });

    auto stacks = std::make_unique<Command>("stacks");
    stacks->SetShort("Stacks of code").AddAlias("stack").AddAlias("st");
    // Logs like the others and then prints help, so a row can tell that the group itself ran and
    // which words it received: "stacks nosuch" arrives here with [nosuch].
    stacks->SetRun([this](Command& cmd, const Args& args) {
      (void)Record()(cmd, args);
      cmd.PrintHelp();
      return errors::Error();
    });
    // Persistent, so "list" accepts them as well, and they may stand before the sub-command word
    // as in "stacks -s app list".
    stacks->PersistentFlags().String(&stack, "stack", "s", "", "stack name");
    stacks->PersistentFlags().String(&env, "environment", "e", "", "environment name");

    auto list = std::make_unique<Command>("list");
    list->SetShort("lists stacks").AddAlias("ls").SetRun(Record());
    list->Flags().Bool(&verbose, "verbose", "v", false, "more detail");
    list->Flags().Int(&count, "count", "c", 0, "how many");
    list->Flags().Duration(&wait, "wait", "w", duration::Duration(0), "how long");
    list->Flags().StringList(&tags, "tag", "", {}, "a tag");
    // Must remain the first child added to "stacks"; the tests that replace or extend this command
    // find it by index 0.
    stacks->AddCommand(std::move(list));

    auto create = std::make_unique<Command>("create -n <name>");
    create->SetShort("creates a stack").SetArgs(cli::MaximumNArgs(1)).SetRun(Record());
    create->Flags().String(&name, "name", "n", "", "--name app");
    // Has to follow the registration of "name", because only an existing flag can be marked.
    create->MarkFlagRequired("name");
    stacks->AddCommand(std::move(create));

    auto fail = std::make_unique<Command>("fail");
    fail->SetShort("always fails");
    fail->Flags().Bool(&quiet, "quiet", "q", false, "no usage");
    // The flag is read when the handler runs, after parsing has set it. Usage is turned off before
    // the error is returned, so the report for "fail -q" ends after "Error: boom".
    fail->SetRun([this](Command& cmd, const Args&) {
      if (quiet) cmd.SetSilenceUsage(true);
      return errors::New("boom");
    });
    stacks->AddCommand(std::move(fail));
    root->AddCommand(std::move(stacks));

    // AddCommand returns the child, so the chained setters configure "exact" and not the root.
    root->AddCommand(std::make_unique<Command>("exact"))
        .SetShort("two args")
        .SetArgs(cli::ExactArgs(2))
        .SetRun(Record());
    root->AddCommand(std::make_unique<Command>("atleast"))
        .SetShort("one or more")
        .SetArgs(cli::MinimumNArgs(1))
        .SetRun(Record());
    root->AddCommand(std::make_unique<Command>("secret")).SetHidden(true).SetRun(Record());
    // The first registered name or alias wins: "second" runs "first".
    root->AddCommand(std::make_unique<Command>("first")).AddAlias("second").SetRun(Record());
    root->AddCommand(std::make_unique<Command>("second")).SetRun(Record());
  }

  // Joins the entries with "; ", for example "pre; post". An empty log gives an empty string,
  // which is how a row states that neither hook nor handler ran.
  std::string Log() const {
    std::string out;
    for (const auto& e : log) out += (out.empty() ? "" : "; ") + e;
    return out;
  }
};

// Holds its own copies of the texts, since the streams they come from end with RunLine.
struct Outcome {
  bool failed;
  std::string out, err, log;
};

// The log is taken from the tree as a whole, so a second line on the same Tree would also return
// the entries of the first.
Outcome RunLine(Tree& t, const Args& args) {
  iostreams::TestIOStreams ios;
  errors::Error err = t.root->Execute(ios, args);
  return {static_cast<bool>(err), ios.OutText(), ios.ErrText(), t.Log()};
}

// Goes one level down for each word, comparing registered names and not aliases. A word that
// matches no child leaves the position unchanged, so a misspelt path yields the usage of the
// command reached so far.
std::string Usage(Tree& t, const Args& path) {
  Command* c = t.root.get();
  for (const auto& w : path) {
    // Commands() returns a new vector that the loop keeps alive, so changing c inside the loop
    // does not disturb the iteration.
    for (Command* child : c->Commands()) {
      if (child->Name() == w) c = child;
    }
  }
  return c->UsageText();
}

// Each row gives a command line, the complete log expected from it and the start of standard
// error. The log shows how far execution came: empty when parsing or the argument rule failed,
// "pre" when a required flag was missing or the handler failed, and "pre; ...; post" after
// success.
TEST(CommandTest, ParserCases) {
  const struct {
    Args args;
    std::string log;         // what ran
    std::string err_prefix;  // start of standard error ("" = nothing written)
    bool usage_follows;      // the failing command's usage ends standard error
  } cases[] = {
      {{"stacks", "list", "a", "b"}, "pre; run tolv stacks list [a] [b]; post", "", false},
      {{"st", "ls"}, "pre; run tolv stacks list; post", "", false},
      {{"stack", "ls", "x"}, "pre; run tolv stacks list [x]; post", "", false},
      {{"second"}, "pre; run tolv first; post", "", false},
      {{"secret"}, "pre; run tolv secret; post", "", false},
      // Flags between and after the command words.
      {{"stacks", "-s", "app", "list"}, "pre; run tolv stacks list; post", "", false},
      {{"stacks", "--stack", "app", "ls", "x"}, "pre; run tolv stacks list [x]; post", "", false},
      {{"stacks", "list", "--", "-v", "--count"},
       "pre; run tolv stacks list [-v] [--count]; post",
       "",
       false},
      {{"stacks", "list", "-"}, "pre; run tolv stacks list [-]; post", "", false},
      // Argument rules.
      {{"exact", "a", "b"}, "pre; run tolv exact [a] [b]; post", "", false},
      {{"exact", "a"}, "", "Error: accepts 2 arg(s), received 1\n", true},
      {{"exact", "a", "b", "c"}, "", "Error: accepts 2 arg(s), received 3\n", true},
      {{"atleast"}, "", "Error: requires at least 1 arg(s), only received 0\n", true},
      {{"stacks", "create", "-n", "x", "a", "b"},
       "",
       "Error: accepts at most 1 arg(s), received 2\n",
       true},
      // Required flags: checked after the pre-run hook; an empty value counts.
      {{"stacks", "create"}, "pre", "Error: required flag(s) \"name\" not set\n", true},
      {{"stacks", "create", "--name="}, "pre; run tolv stacks create; post", "", false},
      {{"stacks", "create", "-n", "x", "one"},
       "pre; run tolv stacks create [one]; post",
       "",
       false},
      // Flag errors.
      {{"--version"}, "", "Error: unknown flag: --version\n", true},
      {{"stacks", "list", "-x"}, "", "Error: unknown shorthand flag: 'x' in -x\n", true},
      {{"stacks", "list", "-vx"}, "", "Error: unknown shorthand flag: 'x' in -vx\n", true},
      {{"stacks", "list", "--count"}, "", "Error: flag needs an argument: --count\n", true},
      {{"stacks", "list", "-c"}, "", "Error: flag needs an argument: 'c' in -c\n", true},
      {{"stacks", "list", "--count", "x"},
       "",
       "Error: invalid argument \"x\" for \"-c, --count\" flag: invalid syntax\n",
       true},
      {{"stacks", "list", "--wait=soon"},
       "",
       "Error: invalid argument \"soon\" for \"-w, --wait\" flag: invalid duration \"soon\"\n",
       true},
      {{"stacks", "list", "--verbose=maybe"},
       "",
       "Error: invalid argument \"maybe\" for \"-v, --verbose\" flag: invalid syntax\n",
       true},
      {{"stacks", "list", "---x"}, "", "Error: bad flag syntax: ---x\n", true},
      // A flag of a sub-command is not known to its group.
      {{"stacks", "--verbose"}, "", "Error: unknown flag: --verbose\n", true},
      // Handler failures, with and without usage.
      {{"stacks", "fail"}, "pre", "Error: boom\n", true},
      {{"stacks", "fail", "-q"}, "pre", "Error: boom\n", false},
      // Unknown words: at the root an error, under a group an argument.
      {{"nosuch"},
       "",
       "Error: unknown command \"nosuch\" for \"tolv\"\nRun 'tolv --help' for usage.\n",
       false},
      {{"-s", "x", "nosuch"},
       "",
       "Error: unknown command \"nosuch\" for \"tolv\"\nRun 'tolv --help' for usage.\n",
       false},
      {{"--", "nosuch"},
       "",
       "Error: unknown command \"nosuch\" for \"tolv\"\nRun 'tolv --help' for usage.\n",
       false},
      {{"--"}, "pre; post", "", false},
      // The word is quoted, so a quote or a tab in it cannot end the text.
      {{"a\"b\tc"},
       "",
       "Error: unknown command \"a\\\"b\\tc\" for \"tolv\"\nRun 'tolv --help' for usage.\n",
       false},
      {{"stacks", "list", "--wait=x\"y"},
       "",
       "Error: invalid argument \"x\\\"y\" for \"-w, --wait\" flag: invalid duration \"x\\\"y\"\n",
       true},
      {{"stacks", "nosuch"}, "pre; run tolv stacks [nosuch]; post", "", false},
      {{"stacks", "--", "nosuch"}, "pre; run tolv stacks [nosuch]; post", "", false},
      // Help never runs a hook; the help command does.
      {{"--help"}, "", "", false},
      {{"stacks", "-h"}, "", "", false},
      {{"stacks", "create", "--help"}, "", "", false},
      {{"help"}, "pre; post", "", false},
      {{"help", "stacks", "create"}, "pre; post", "", false},
      {{"help", "nosuch"}, "pre", "Error: unknown help topic \"nosuch\"\n", true},
      {{}, "pre; post", "", false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    // Adds the command line to the failure message, as the rows have no names.
    SCOPED_TRACE("tolv " + line);
    // A new tree per row keeps flag values, their changed marks and the usage setting made by
    // "fail -q" from reaching later rows.
    Tree t;
    Outcome o = RunLine(t, c.args);
    EXPECT_EQ(o.log, c.log);
    // A row with no expected error text also claims that Execute succeeds, so the prefix doubles
    // as the success marker.
    EXPECT_EQ(o.failed, !c.err_prefix.empty());
    if (c.err_prefix.empty()) {
      EXPECT_EQ(o.err, "");
      // Standard output is not compared for successful rows, because some of them print help
      // there; other tests check that text.
      continue;
    }
    // Has to be an ASSERT: if standard error were shorter than the prefix, the substr on the next
    // line would throw. A mismatch ends the whole test, so the rows after it do not run.
    ASSERT_EQ(o.err.substr(0, c.err_prefix.size()), c.err_prefix);
    std::string rest = o.err.substr(c.err_prefix.size());
    if (c.usage_follows) {
      // Seven characters are enough to show that usage follows directly; a separate test compares
      // the full text.
      EXPECT_EQ(rest.substr(0, 7), "Usage:\n");
    } else {
      EXPECT_EQ(rest, "");
    }
    // A failing line must leave standard output empty, so that a script reading it receives no
    // stray text.
    EXPECT_EQ(o.out, "");
  }
}

// Mixes the spellings in one line. In "-vc 3" the boolean v takes no value, so parsing goes on to
// c, which takes the next word. "1m30s" is 60 + 30 = 90 seconds, and "a,b" stays one list element
// because commas do not split.
TEST(CommandTest, FlagValuesReachTheHandler) {
  Tree t;
  Outcome o = RunLine(t, {"stacks", "list", "-vc", "3", "--wait", "1m30s", "--tag", "a,b",
                          "--tag=c", "-e", "prod", "--stack=app"});
  ASSERT_FALSE(o.failed) << o.err;
  EXPECT_TRUE(t.verbose);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(t.wait, std::chrono::seconds(90));
  EXPECT_EQ(t.tags, (std::vector<std::string>{"a,b", "c"}));
  EXPECT_EQ(t.env, "prod");
  EXPECT_EQ(t.stack, "app");

  // The value can also be attached: directly, after "=", or at the end of a group of short flags.
  // The "=" in "-c=3" is not part of the value.
  for (const Args& args : {Args{"stacks", "list", "-c3"}, Args{"stacks", "list", "-c=3"},
                           Args{"stacks", "list", "--count=3"}, Args{"stacks", "ls", "-vc3"}}) {
    Tree u;
    Outcome r = RunLine(u, args);
    ASSERT_FALSE(r.failed) << r.err;
    EXPECT_EQ(u.count, 3) << args.back();
  }
}

TEST(CommandTest, ChangedCountsExplicitDefaults) {
  Tree t;
  // Each variable starts at the opposite of what is expected, so the checks fail if the handler
  // does not run.
  bool changed_verbose = false, changed_count = false, changed_wait = true, changed_stack = false;
  // Index 0 twice: "stacks" is the root's first child and "list" is the first child of "stacks".
  Command* list = t.root->Commands()[0]->Commands()[0];
  list->SetRun([&](Command& cmd, const Args&) {
    changed_verbose = cmd.Changed("verbose");
    changed_count = cmd.Changed("count");
    changed_wait = cmd.Changed("wait");
    changed_stack = cmd.Changed("stack");
    return errors::Error();
  });
  // The values given equal the defaults (false, 0 and empty), so the fields alone could not show
  // that the flags were set. "wait" is left out as the counterexample.
  Outcome o = RunLine(t, {"stacks", "list", "--verbose=false", "-c", "0", "-s", ""});
  ASSERT_FALSE(o.failed) << o.err;
  EXPECT_TRUE(changed_verbose);
  EXPECT_TRUE(changed_count);
  EXPECT_FALSE(changed_wait);
  EXPECT_TRUE(changed_stack);
  EXPECT_FALSE(t.verbose);
}

// The three ways to ask for help differ in whether hooks run, but must write the same bytes. Each
// gets its own tree.
TEST(CommandTest, HelpGoesToStandardOutputAndIsTheSameEverywhere) {
  Tree a, b, c;
  Outcome flag = RunLine(a, {"--help"});
  Outcome cmd = RunLine(b, {"help"});
  Outcome bare = RunLine(c, {});
  EXPECT_EQ(flag.out, cmd.out);
  EXPECT_EQ(flag.out, bare.out);
  EXPECT_EQ(flag.err, "");
  EXPECT_NE(flag.out.find("Available Commands:"), std::string::npos);
  // Hiding affects the listing alone; the table above shows that "secret" still runs.
  EXPECT_EQ(flag.out.find("secret"), std::string::npos) << "hidden commands are not listed";
}

// Pins the exact layout. Commands and flags come out sorted by name although "list" was registered
// before "create". The group's persistent flags are listed under "Flags" here, while the usage of
// "list" puts them under "Global Flags".
TEST(CommandTest, GroupHelpLayout) {
  Tree t;
  Outcome o = RunLine(t, {"stacks", "--help"});
  EXPECT_EQ(o.out,
            "Stacks of code\n"
            "\n"
            "Usage:\n"
            "  tolv stacks [flags]\n"
            "  tolv stacks [command]\n"
            "\n"
            "Aliases:\n"
            "  stacks, stack, st\n"
            "\n"
            "Available Commands:\n"
            "  create   creates a stack\n"
            "  fail     always fails\n"
            "  list     lists stacks\n"
            "\n"
            "Flags:\n"
            "  -e, --environment string   environment name\n"
            "  -h, --help                 help for stacks\n"
            "  -s, --stack string         stack name\n"
            "\n"
            "Use \"tolv stacks [command] --help\" for more information about a command.\n");
}

// Covers the columns of the flag table: a missing shorthand leaves a gap of the same width,
// defaults equal to the zero value are left out, text defaults are quoted and numbers are not.
TEST(CommandTest, UsageOfALeafShowsInheritedFlagsAndDefaults) {
  Tree t;
  Command* list = t.root->Commands()[0]->Commands()[0];
  list->SetExample("  tolv stacks list -v");
  // Needs no initial value, since registering the flag writes the default 20 through the pointer.
  int64_t limit;
  std::string format;
  list->Flags().Int(&limit, "limit", "", 20, "at most");
  list->Flags().String(&format, "format", "", "table", "output form");
  // Called without Execute, yet the help flag must be listed already.
  EXPECT_EQ(list->UsageText(),
            "Usage:\n"
            "  tolv stacks list [flags]\n"
            "\n"
            "Aliases:\n"
            "  list, ls\n"
            "\n"
            "Examples:\n"
            "  tolv stacks list -v\n"
            "\n"
            "Flags:\n"
            "  -c, --count int       how many\n"
            "      --format string   output form (default \"table\")\n"
            "  -h, --help            help for list\n"
            "      --limit int       at most (default 20)\n"
            "      --tag strings     a tag\n"
            "  -v, --verbose         more detail\n"
            "  -w, --wait duration   how long\n"
            "\n"
            "Global Flags:\n"
            "  -e, --environment string   environment name\n"
            "  -s, --stack string         stack name\n");
  // 47 is the length of the expected text: 7 for the heading line, 39 for the use line and 1 for
  // the blank line. The use line says nothing about flags, so " [flags]" is appended.
  EXPECT_EQ(Usage(t, {"stacks", "create"}).substr(0, 47),
            "Usage:\n  tolv stacks create -n <name> [flags]\n\n");
}

// Compares the report in full: the message line, then the usage of "create" and not of the root,
// with no blank line between.
TEST(CommandTest, ErrorReportUsesTheFailingCommandsUsage) {
  Tree t;
  Outcome o = RunLine(t, {"stacks", "create"});
  EXPECT_EQ(o.err, "Error: required flag(s) \"name\" not set\n" + Usage(t, {"stacks", "create"}));
}

// The type test at the end shows that Execute returns the handler's own error, not a new one built
// from its text.
TEST(CommandTest, HandlerErrorComesBackUnchanged) {
  class Special : public errors::ErrorBase {
   public:
    std::string Text() const override { return "special"; }
  };
  Tree t;
  t.root->AddCommand(std::make_unique<Command>("special")).SetRun([](Command&, const Args&) {
    return errors::Error::Make<Special>();
  });
  iostreams::TestIOStreams ios;
  errors::Error err = t.root->Execute(ios, {"special"});
  EXPECT_TRUE(err.Is<Special>());
}

// The flags are registered and marked with "beta" first, yet the message must name "alpha" first,
// in one error for both.
TEST(CommandTest, RequiredFlagsAreListedTogether) {
  auto root = std::make_unique<Command>("tool");
  std::string a, b;
  auto& c = root->AddCommand(std::make_unique<Command>("do"));
  c.SetRun([](Command&, const Args&) { return errors::Error(); });
  c.Flags().String(&b, "beta", "", "", "");
  c.Flags().String(&a, "alpha", "", "", "");
  c.MarkFlagRequired("beta");
  c.MarkFlagRequired("alpha");
  iostreams::TestIOStreams ios;
  EXPECT_EQ(root->Execute(ios, {"do"}).message(), "required flag(s) \"alpha\", \"beta\" not set");
}

// The counterpart to the "nosuch" rows: with no sub-commands to look up, an unmatched word at the
// root is an argument, not an unknown command.
TEST(CommandTest, RootWithoutSubCommandsTakesArguments) {
  auto root = std::make_unique<Command>("tool");
  Args got;
  root->SetRun([&](Command&, const Args& args) {
    got = args;
    return errors::Error();
  });
  iostreams::TestIOStreams ios;
  // An Error converts to true when it holds a failure, so ASSERT_FALSE means the run succeeded.
  ASSERT_FALSE(root->Execute(ios, {"x", "y"}));
  EXPECT_EQ(got, (Args{"x", "y"}));
}

}  // namespace

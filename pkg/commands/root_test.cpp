/*
 * Runs the root command in memory and checks its help, its group order, its exit errors and how
 * often the upgrade hooks fire. RunRoot gives each run a new scheduler, streams and command tree,
 * then returns the error, both texts and the two counters as one Outcome. A scheduled count of 1
 * with awaited 0 means the pre-run hook ran but the command did not succeed.
 */
#include "pkg/commands/root.h"

#include <gtest/gtest.h>

#include "pkg/commands/errors/explicit_exit.h"

namespace {

// Counts what the root's hooks ask of the upgrade holder.
class CountingScheduler : public selfupgrades::Scheduler {
 public:
  selfupgrades::AwaitHandler AsyncSchedule(const context::Context&) override {
    ++scheduled;
    // The handler points back at the scheduler, which must therefore outlive the run; RunRoot
    // keeps it in sched.
    return [this](const context::Context&) {
      ++awaited;
      return errors::New("check failed");  // must not fail the command
    };
  }
  // Not counted, since the root's hooks use only AsyncSchedule.
  selfupgrades::AwaitHandler Async(const context::Context&) override {
    return [](const context::Context&) { return errors::Error(); };
  }
  std::string CurrentVersion() const override { return "v0.8.11"; }
  int scheduled = 0, awaited = 0;
};

struct Outcome {
  errors::Error err;
  std::string out, err_text;
  int scheduled, awaited;
};

Outcome RunRoot(const cli::Args& args, const std::function<void(cli::Command&)>& extend = nullptr) {
  auto sched = std::make_shared<CountingScheduler>();
  iostreams::TestIOStreams ios;
  environment::Env env;
  env.IO = &ios;
  auto root = commands::NewRootCommand(context::Background(), env, sched);
  // extend gets the finished root before it executes, so a test can add a command of its own.
  if (extend) extend(*root);
  errors::Error err = root->Execute(ios, args);
  return {err, ios.OutText(), ios.ErrText(), sched->scheduled, sched->awaited};
}

// No arguments and help run as commands, so both hooks fire; --help, -h and the refused lines end
// before the pre-run hook.
TEST(RootTest, EntryCases) {
  const struct {
    cli::Args args;
    bool help_on_out;
    std::string err;  // exact standard error; "*" = starts with "Error: unknown flag"
    int scheduled, awaited;
  } cases[] = {
      {{}, true, "", 1, 1},
      {{"help"}, true, "", 1, 1},
      {{"--help"}, true, "", 0, 0},
      {{"-h"}, true, "", 0, 0},
      {{"nosuch"},
       false,
       "Error: unknown command \"nosuch\" for \"tolv\"\nRun 'tolv --help' for usage.\n",
       0,
       0},
      {{"--version"}, false, "*", 0, 0},
  };
  std::string help;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    Outcome o = RunRoot(c.args);
    EXPECT_EQ(o.scheduled, c.scheduled);
    EXPECT_EQ(o.awaited, c.awaited);
    EXPECT_EQ(static_cast<bool>(o.err), !c.err.empty());
    if (c.help_on_out) {
      EXPECT_NE(o.out, "");
      if (help.empty()) help = o.out;
      EXPECT_EQ(o.out, help) << "all forms print the same help";
    } else {
      EXPECT_EQ(o.out, "");
    }
    if (c.err == "*") {
      // The 31 characters cover the whole first line with its newline; what follows is left open.
      EXPECT_EQ(o.err_text.substr(0, 31), "Error: unknown flag: --version\n");
    } else {
      EXPECT_EQ(o.err_text, c.err);
    }
  }
}

TEST(RootTest, HelpNamesTheProductAndHidesGenerateDocs) {
  Outcome o = RunRoot({});
  // The version after these 13 characters depends on the build, so it is not compared.
  EXPECT_EQ(o.out.substr(0, 13), "Corvalen CLI ");
  EXPECT_NE(o.out.find("\n\nUsage:\n  tolv [flags]\n"), std::string::npos);
  EXPECT_EQ(o.out.find("generate-docs"), std::string::npos);
  EXPECT_EQ(commands::VersionName(""), "<dev>");
  EXPECT_EQ(commands::VersionName("v1.2.3"), "v1.2.3");
}

TEST(RootTest, TheGroupsComeInTheirFixedOrder) {
  iostreams::TestIOStreams ios;
  environment::Env env;
  env.IO = &ios;
  auto root =
      commands::NewRootCommand(context::Background(), env, std::make_shared<CountingScheduler>());
  std::vector<std::string> names;
  for (auto* c : root->Commands()) names.push_back(c->Name());
  // Those built so far, in the order of the full list.
  const std::vector<std::string> order = {"identity",  "environments", "racks",
                                          "providers", "invitations",  "version"};
  std::vector<std::string> seen;
  for (const auto& n : names) {
    // Names not in the list are skipped, so other commands may stand between these; a missing,
    // doubled or swapped one still fails.
    if (std::find(order.begin(), order.end(), n) != order.end()) seen.push_back(n);
  }
  EXPECT_EQ(seen, order) << testing::PrintToString(names);
}

TEST(RootTest, MissingRequiredFlagStartsTheCheckButDoesNotWait) {
  std::string name;
  Outcome o = RunRoot({"needs"}, [&](cli::Command& root) {
    auto& c = root.AddCommand(std::make_unique<cli::Command>("needs"));
    c.Flags().String(&name, "name", "n", "", "");
    c.MarkFlagRequired("name");
    c.SetRun([](cli::Command&, const cli::Args&) { return errors::Error(); });
  });
  EXPECT_EQ(o.err.message(), "required flag(s) \"name\" not set");
  // Required flags are checked after the pre-run hook, hence one start; the command itself did not
  // run, so nothing waited.
  EXPECT_EQ(o.scheduled, 1);
  EXPECT_EQ(o.awaited, 0);
}

TEST(RootTest, ExplicitExitErrorReachesTheCaller) {
  Outcome o = RunRoot({"remote"}, [](cli::Command& root) {
    root.AddCommand(std::make_unique<cli::Command>("remote"))
        .SetSilenceUsage(true)
        .SetRun([](cli::Command&, const cli::Args&) { return errorscmd::NewExplicitExit(3); });
  });
  // The 3 given to NewExplicitExit comes back through Execute, and as usage is silenced the error
  // line is the only text.
  EXPECT_EQ(errorscmd::ExitCodeFor(o.err), 3);
  EXPECT_EQ(o.err_text, "Error: explicit exit code 3\n");
  EXPECT_EQ(o.awaited, 0);
}

}  // namespace

// The deployments group and the top-level deploy driven through a root
// with a fake manager: what each command line hands the manager, deploy
// and create as the one command under two names, and the lines refused
// before the manager is called.
#include "pkg/commands/deployments/deployments.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/group_run.h"

namespace {

using deployments::DeploymentHeader;
using deployments::Found;

// Writes down each call as one line of text in calls. The three UI methods return err, which a
// test can set beforehand; the others give back empty values, and record themselves so that an
// unexpected call still shows up.
class FakeManager : public deployments::Manager {
 public:
  errors::Error DeployUI(const context::Context&, const std::string& environment,
                         const std::string& stack, stacks::Formula formula) override {
    // The formula is written as its number: in the table below -1 stands for no formula flag, 0
    // for -d and 1 for --buildpack.
    calls.push_back(
        fmt::format("deploy e={} s={} formula={}", environment, stack, formula.Int32()));
    return err;
  }
  errors::Result<Found> RetrieveByIDOrVersion(const context::Context&, const std::string&,
                                              const std::string&) override {
    calls.push_back("retrieve");
    return Found();
  }
  errors::Result<std::vector<DeploymentHeader>> List(const context::Context&,
                                                     const stacks::EnvironmentHeader&,
                                                     const stacks::StackHeader&) override {
    calls.push_back("list");
    return std::vector<DeploymentHeader>{};
  }
  errors::Error ListUI(const context::Context&, const std::string& environment,
                       const std::string& stack, bool show_identifiers) override {
    calls.push_back(fmt::format("listUI e={} s={} ids={}", environment, stack, show_identifiers));
    return err;
  }
  errors::Result<std::string> RetrieveBuildLogs(const context::Context&, const std::string&,
                                                const std::string&) override {
    calls.push_back("logs");
    return std::string();
  }
  errors::Error ShowUI(const context::Context&, const std::string& environment,
                       const std::string& stack, const std::string& id_or_version) override {
    calls.push_back(fmt::format("showUI e={} s={} {}", environment, stack, id_or_version));
    return err;
  }

  // In the order they came; empty means the manager was not reached.
  std::vector<std::string> calls;
  // Empty unless a test sets it, so the UI methods succeed by default.
  errors::Error err;
};

// The group and deploy under one root, as the program has them.
testsupport::GroupOutcome Execute(FakeManager& fake, const cli::Args& args) {
  // The fake belongs to the test and is read after the run, so the shared pointer made here must
  // not delete it.
  auto manager = testsupport::Borrowed<deployments::Manager>(fake);
  return testsupport::RunUnderRoot(
      [&](cli::Command& root) {
        // The commands are built anew for each run, so flag values from one command line cannot
        // carry over to the next.
        root.AddCommand(deploymentscmd::NewRootCommand(context::Background(), manager));
        deploymentscmd::ExportToAbsoluteRoot(context::Background(), manager, root);
      },
      args);
}

TEST(DeploymentsCommandsTest, EachCommandHandsItsFlagsOver) {
  // Flags left out reach the manager as empty text, false or -1. The rows also cover long and
  // short flags, values after = or a blank, the ls alias, flags before and after the argument, and
  // the stray words that deploy accepts.
  const struct {
    cli::Args args;
    const char* want;
  } cases[] = {
      {{"deploy"}, "deploy e= s= formula=-1"},
      {{"deploy", "-e", "prod", "-s", "web", "-d"}, "deploy e=prod s=web formula=0"},
      {{"deploy", "--buildpack", "stray", "words"}, "deploy e= s= formula=1"},
      {{"deployments", "create", "--environment", "prod", "--stack=web"},
       "deploy e=prod s=web formula=-1"},
      {{"deployments", "list"}, "listUI e= s= ids=false"},
      {{"deployments", "ls", "--show-identifiers", "-s", "web"}, "listUI e= s=web ids=true"},
      {{"deployments", "show", "42", "-e", "prod"}, "showUI e=prod s= 42"},
      {{"deployments", "show", "-s", "web", "00000000-0000-4000-8000-000000000001"},
       "showUI e= s=web 00000000-0000-4000-8000-000000000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    EXPECT_FALSE(r.err) << r.err.message();
    // Compared with a list of one, so a second call fails the test as well as a wrong one.
    EXPECT_EQ(fake.calls, std::vector<std::string>{c.want});
    EXPECT_EQ(r.out, "");
  }
}

// deploy and create are one command under two names: the same call, the
// same refusal and the manager's error unchanged, whatever the flags.
TEST(DeploymentsCommandsTest, DeployAndCreateAreTwins) {
  // -d with -b and the unknown flag are refused, so the pair is compared on failing lines too.
  const cli::Args flag_sets[] = {
      {},           {"-e", "prod", "-s", "web"}, {"--dockerfile"}, {"-b", "-s", "web"},
      {"-d", "-b"}, {"--no-such-flag"},
  };
  for (const auto& flags : flag_sets) {
    SCOPED_TRACE(testing::PrintToString(flags));
    cli::Args deploy{"deploy"}, create{"deployments", "create"};
    deploy.insert(deploy.end(), flags.begin(), flags.end());
    create.insert(create.end(), flags.begin(), flags.end());
    for (bool failing : {false, true}) {
      FakeManager a, b;
      // Both fakes fail with the same error, so a difference can only come from the commands.
      if (failing) a.err = b.err = errors::New("failed to deploy");
      auto ra = Execute(a, deploy);
      auto rb = Execute(b, create);
      EXPECT_EQ(a.calls, b.calls);
      EXPECT_EQ(ra.err.message(), rb.err.message());
      // A refused line never reaches the manager and keeps its own message; only lines with a
      // recorded call can carry the manager's.
      if (failing && !a.calls.empty()) {
        EXPECT_EQ(ra.err.message(), "failed to deploy");
      }
    }
  }
}

TEST(DeploymentsCommandsTest, BadLinesAreRefusedBeforeTheManager) {
  // Two kinds of refusal: a wrong count of words, and a flag that belongs to list and not to
  // deploy.
  const struct {
    cli::Args args;
    const char* error;
  } cases[] = {
      {{"deployments", "list", "extra"}, "accepts 0 arg(s), received 1"},
      {{"deployments", "show"}, "accepts 1 arg(s), received 0"},
      {{"deployments", "show", "1", "2"}, "accepts 1 arg(s), received 2"},
      {{"deploy", "--show-identifiers"}, "unknown flag: --show-identifiers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_TRUE(fake.calls.empty());
  }
  // Both formula flags at once: refused by the command, not sent.
  FakeManager fake;
  // Each flag works alone, giving 0 or 1; together they leave no single formula to send.
  testsupport::GroupOutcome r = Execute(fake, {"deploy", "-d", "-b"});
  EXPECT_NE(r.err.message().find("can not be used with"), std::string::npos) << r.err.message();
  EXPECT_TRUE(fake.calls.empty());
}

// The group alone prints its help, with its short text, and calls nothing.
TEST(DeploymentsCommandsTest, TheGroupAlonePrintsItsHelp) {
  FakeManager fake;
  testsupport::GroupOutcome r = Execute(fake, {"deployments"});
  // A missing subcommand is not an error here.
  EXPECT_FALSE(r.err) << r.err.message();
  EXPECT_NE(r.out.find("Code built and deployed to your app"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("show"), std::string::npos) << r.out;
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace

// The endpoints group driven through its root with a fake manager: the
// environment flag on every command, the argument rules, and the manager's
// errors handed on.
#include "pkg/commands/endpoints/endpoints.h"

#include <gtest/gtest.h>

#include "tests/support/group_run.h"

namespace {

using endpoints::EndpointHeader;
using endpoints::EnvironmentHeader;

// Writes one line per manager call into calls, so a test can compare both the operation chosen and
// its arguments with plain strings. The UI operations return err, which holds no error unless a
// test sets it.
class FakeManager : public endpoints::Manager {
 public:
  errors::Result<std::vector<EndpointHeader>> List(const context::Context&,
                                                   const EnvironmentHeader&, bool, bool) override {
    calls.push_back("list");
    return std::vector<EndpointHeader>{};
  }
  errors::Result<std::vector<EndpointHeader>> LookupReferences(
      const context::Context&, const EnvironmentHeader&, const std::vector<std::string>&) override {
    calls.push_back("lookup");
    return std::vector<EndpointHeader>{};
  }
  errors::Result<EndpointHeader> CreateUI(const context::Context&, const std::string& env,
                                          const std::string& name,
                                          const std::string& domain) override {
    calls.push_back("create [" + env + "] name=" + name + " " + domain);
    // The call is logged before this check, so a refused creation still appears in calls.
    if (err) return err;
    return EndpointHeader{};
  }
  errors::Error ListUI(const context::Context&, const std::string& env) override {
    calls.push_back("listUI [" + env + "]");
    return err;
  }
  errors::Error DeleteUI(const context::Context&, const std::string& env, bool force,
                         const std::string& url) override {
    // With force set and environment p the line starts "delete forced [p]", so a lost -f shows up
    // as a text difference.
    calls.push_back(std::string(force ? "delete forced" : "delete") + " [" + env + "] " + url);
    return err;
  }

  std::vector<std::string> calls;
  errors::Error err;
};

// Builds a new command tree for each run, so flag values parsed for one line cannot leak into the
// next. The fake is the caller's local and must outlive the run.
testsupport::GroupOutcome Execute(FakeManager& fake, const cli::Args& args) {
  return testsupport::RunGroup(
      endpointscmd::NewRootCommand(context::Background(),
                                   testsupport::Borrowed<endpoints::Manager>(fake)),
      args);
}

// Also covers the aliases ep, endpoint, add and ls, and flags placed before and after the
// subcommand. Without -e the environment arrives as an empty text, seen as [] in the wanted lines.
TEST(EndpointsCommandsTest, EveryCommandTakesTheGroupsEnvironmentFlag) {
  const struct {
    cli::Args args;
    const char* want;
  } cases[] = {
      {{"endpoints", "create", "www.example.com"}, "create [] name= www.example.com"},
      {{"ep", "add", "--name", "mywww", "www.example.com", "-e", "prod"},
       "create [prod] name=mywww www.example.com"},
      {{"endpoint", "--environment", "e-1", "list"}, "listUI [e-1]"},
      {{"endpoints", "ls", "ignored", "words"}, "listUI []"},
      {{"endpoints", "delete", "https://www.example.com"}, "delete [] https://www.example.com"},
      {{"endpoints", "delete", "-f", "https://x.test/", "-e", "p"},
       "delete forced [p] https://x.test/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    EXPECT_FALSE(r.err) << r.err.message();
    // Compares the whole list, so a second manager call fails the case just as a wrong argument
    // does.
    EXPECT_EQ(fake.calls, std::vector<std::string>{c.want});
    EXPECT_EQ(r.out, "") << "the manager prints, the commands add nothing";
  }
}

// create takes --name without a short form, so -n is refused as unknown even though one domain is
// given. Zero and two domains both break the exactly-one rule.
TEST(EndpointsCommandsTest, ArgumentRulesAndFlagsRefuseBeforeTheManager) {
  const struct {
    cli::Args args;
    const char* error;
  } cases[] = {
      {{"endpoints", "create"}, "accepts 1 arg(s), received 0"},
      {{"endpoints", "create", "a.test", "b.test"}, "accepts 1 arg(s), received 2"},
      {{"endpoints", "create", "-n", "x", "a.test"}, "unknown shorthand flag: 'n' in -n"},
      {{"endpoints", "delete"}, "accepts 1 arg(s), received 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_TRUE(fake.calls.empty());
  }
}

// The manager turns the creation's refusals into the server's message; the
// commands hand on whatever the manager returns.
TEST(EndpointsCommandsTest, ManagerErrorsPassUnchanged) {
  // The % texts check that a message is carried as plain data: were it used as a format string,
  // "bad %s" would not come out as written.
  const struct {
    cli::Args args;
    errors::Error err;
    const char* want;
  } cases[] = {
      {{"endpoints", "create", "a.test"},
       errors::New("domain a.test is taken 100%"),
       "domain a.test is taken 100%"},
      {{"endpoints", "create", "a.test"}, errors::New("bad %s"), "bad %s"},
      {{"endpoints", "delete", "https://a.test"},
       errors::Wrap(errors::New("gone"), "404"),
       "404: gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    fake.err = c.err;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    // Compares what get() returns rather than the text, so an error rebuilt on the way fails here
    // even if it reads the same.
    EXPECT_EQ(r.err.get(), c.err.get()) << "the very error the manager returned";
    EXPECT_EQ(r.err.message(), c.want);
    // Searching with rfind from position 0 can match only at the start, so this is a prefix test;
    // further text may follow the error line.
    EXPECT_EQ(r.err_text.rfind(std::string("Error: ") + c.want + "\n", 0), 0u) << r.err_text;
  }
}

TEST(EndpointsCommandsTest, GroupPrintsItsHelpAndAddsItsChildrenInOrder) {
  FakeManager fake;
  testsupport::GroupOutcome r = Execute(fake, {"endpoints"});
  EXPECT_FALSE(r.err);
  for (const char* s : {"Expose stack services to the internet",
                        "creates a new endpoint to route incoming traffic from an internet domain",
                        "shows a list of the endpoints in the environment",
                        "delete an endpoint from the environment",
                        "environment id or name, otherwise current used from corvalen.json"}) {
    EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  }
  // A null manager is enough here, as building the tree only stores the pointer and no handler
  // runs.
  auto group = endpointscmd::NewRootCommand(context::Background(), nullptr);
  std::vector<std::string> names;
  for (const auto* c : group->Commands()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"create", "list", "delete"}));

  testsupport::GroupOutcome help = Execute(fake, {"endpoints", "delete", "--help"});
  for (const char* s : {"proceed without confirmation", "tolv endpoints delete https://"}) {
    EXPECT_NE(help.out.find(s), std::string::npos) << s << "\n" << help.out;
  }
  // Covers both runs above, since they share one fake: printing help must not reach the manager.
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace

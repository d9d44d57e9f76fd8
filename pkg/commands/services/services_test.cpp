// The services group's command lines against a recording manager: what
// reaches each operation, and how refusals and failures are reported.
#include "pkg/commands/services/services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pkg/ostrelcommons/refusals.h"
#include "tests/support/group_run.h"

namespace {

// Same text, different type: the commands pick out this error with Is<Refusal>, so a case that
// passes the same words through errors::New takes the other path and keeps the usage.
errors::Error Refused(const std::string& message) {
  return errors::Error::Make<ostrelcommons::Refusal>(message);
}

// Records every call as one line; each operation answers with `answer`.
class Recorder : public services::Manager {
 public:
  errors::Result<services::Headers> List(const context::Context&, services::EnvironmentHeader,
                                         services::StackHeader) override {
    // The error from Note converts to the Result, so a command that strayed here would fail as
    // well as leave a line in calls.
    return Note("List");
  }
  errors::Result<std::vector<services::ServiceBindingHeader>> ListBindings(
      const context::Context&, const std::string&) override {
    return Note("ListBindings");
  }
  errors::Result<services::Found> FindNameID(const context::Context&, services::EnvironmentHeader,
                                             services::StackHeader, const std::string&) override {
    return Note("FindNameID");
  }
  errors::Result<Located> FindNameIDUI(const context::Context&, const std::string&,
                                       const std::string&, const std::string&) override {
    return Note("FindNameIDUI");
  }
  errors::Result<services::ServiceHeader> CreateUI(
      const context::Context&, const std::string& e, const std::string& s, const std::string& name,
      const std::vector<std::string>& command,
      const std::optional<std::string>& schedule) override {
    // A missing schedule is written as - and a present one in quotes, so --schedule "" records as
    // schedule="" and stays distinct from a line without the flag.
    calls.push_back(fmt::format("CreateUI e={} s={} n={} cmd=[{}] schedule={}", e, s, name,
                                fmt::join(command, ","), schedule ? "\"" + *schedule + "\"" : "-"));
    // An empty error tests false, so with answer left alone the create succeeds with a default
    // header.
    if (answer) return answer;
    return services::ServiceHeader{};
  }
  errors::Error UpdateUI(const context::Context&, const std::string& e, const std::string& s,
                         const std::string& name, services::ServiceChanges changes) override {
    // The changes are recorded as their JSON, which shows both the values and which fields were
    // set at all: port 0 appears as "port":0, while an untouched instances is absent. A body that
    // fails to serialise records as empty text, which matches no expected line.
    auto body = changes.ToJSON();
    calls.push_back(fmt::format("UpdateUI e={} s={} n={} {}", e, s, name, body.ok() ? *body : ""));
    return answer;
  }
  errors::Error SetCommandUI(const context::Context&, const std::string& e, const std::string& s,
                             const std::string& name,
                             const std::vector<std::string>& command) override {
    calls.push_back(
        fmt::format("SetCommandUI e={} s={} n={} cmd=[{}]", e, s, name, fmt::join(command, ",")));
    return answer;
  }
  errors::Error DeleteUI(const context::Context&, const std::string& e, const std::string& s,
                         bool force, const std::string& name) override {
    // The format prints force as true or false, the spelling the expected lines use.
    calls.push_back(fmt::format("DeleteUI e={} s={} force={} n={}", e, s, force, name));
    return answer;
  }
  errors::Result<std::vector<services::FullServiceState>> ListFull(const context::Context&,
                                                                   services::EnvironmentHeader,
                                                                   services::StackHeader) override {
    return Note("ListFull");
  }
  errors::Error ListUI(const context::Context&, const std::string& e, const std::string& s,
                       bool ids) override {
    calls.push_back(fmt::format("ListUI e={} s={} ids={}", e, s, ids));
    return answer;
  }
  errors::Error PublishUI(const context::Context&, const std::string& e, const std::string& s,
                          const std::string& name, const std::vector<std::string>& endpoints,
                          const std::string& path) override {
    calls.push_back(fmt::format("PublishUI e={} s={} n={} [{}] path={}", e, s, name,
                                fmt::join(endpoints, ","), path));
    return answer;
  }
  errors::Error UnpublishUI(const context::Context&, const std::string& e, const std::string& s,
                            const std::string& name, const std::vector<std::string>& endpoints,
                            const std::string& path) override {
    calls.push_back(fmt::format("UnpublishUI e={} s={} n={} [{}] path={}", e, s, name,
                                fmt::join(endpoints, ","), path));
    return answer;
  }
  errors::Error Run(const context::Context&, const std::string& e, const std::string& s,
                    const std::string& name, const std::vector<std::string>& args) override {
    calls.push_back(fmt::format("Run e={} s={} n={} [{}]", e, s, name, fmt::join(args, ",")));
    return answer;
  }

  // Lines in the order of the calls. The recorder lasts for a whole test, so a loop that compares
  // the list case by case has to clear it first.
  std::vector<std::string> calls;
  // Empty means success. The operations that go through Note ignore it and fail whatever it holds.
  errors::Error answer;

 private:
  // For the operations no command line here should reach: the name goes into calls, so that an
  // exact comparison shows the stray call, and the fixed error stops the command from passing as a
  // success.
  errors::Error Note(const char* what) {
    calls.push_back(what);
    return errors::New("not called by the commands");
  }
};

// googletest builds a new fixture for each test, so calls and answer start empty every time.
class ServicesCommandsTest : public ::testing::Test {
 protected:
  // Builds the whole group anew for each line, so flag values and changed marks from one run
  // cannot leak into the next; only the recorder is shared. The first argument is the group's own
  // name or one of its aliases, such as svc.
  testsupport::GroupOutcome Run(const cli::Args& args) {
    return testsupport::RunGroup(
        servicescmd::newRootCommand(context::Background(), testsupport::Borrowed(m_)), args);
  }
  // Looks anywhere in the error text; tests that care about the position of the usage search for
  // it themselves.
  static bool Usage(const testsupport::GroupOutcome& r) {
    return r.err_text.find("Usage:") != std::string::npos;
  }
  // Lent to the commands through Borrowed, while the fixture keeps it and reads calls after the
  // run.
  Recorder m_;
};

TEST_F(ServicesCommandsTest, TheGroupListsEachCommandOnceInOrder) {
  // Building the group and reading its names does not touch the manager, so null is enough here.
  auto group = servicescmd::newRootCommand(context::Background(), nullptr);
  std::vector<std::string> names;
  for (const auto* c : group->Commands()) names.push_back(c->Name());
  // The comparison is of the whole list, so a new, dropped or moved command has to be reflected
  // here.
  EXPECT_EQ(names, (std::vector<std::string>{"create", "list", "update", "run", "delete", "publish",
                                             "unpublish", "set-command"}));
  auto help = Run({"svc"});
  EXPECT_FALSE(help.err);
  // The first and the last position agree only if the help holds no second run line.
  EXPECT_EQ(help.out.find("  run "), help.out.rfind("  run ")) << help.out;
  EXPECT_NE(help.out.find("services, svc, service"), std::string::npos) << help.out;
  // The bare group name only shows help, without an error and without reaching an operation.
  EXPECT_TRUE(m_.calls.empty());
}

TEST_F(ServicesCommandsTest, EachLineReachesItsOperationWithTheGroupsFlags) {
  // The cases pin the edges of parsing. After -- a word such as -b belongs to the program and is
  // not read as a flag. A flag counts when it is given, even with its default: --port 0 sends
  // "port":0. A required name may be empty, as in delete -n "". The stray x after ls is dropped.
  // Repeated --endpoint values keep their order.
  const struct {
    cli::Args args;
    std::string call;
  } cases[] = {
      {{"services", "create", "-n", "w", "-s", "shop", "-e", "prod", "--", "a", "-b"},
       "CreateUI e=prod s=shop n=w cmd=[a,-b] schedule=-"},
      {{"services", "create", "--name", "w", "--schedule", ""},
       "CreateUI e= s= n=w cmd=[] schedule=\"\""},
      {{"service", "ls", "--stack", "shop", "x", "--show-identifiers"},
       "ListUI e= s=shop ids=true"},
      {{"services", "update", "-n", "w", "--environment", "prod", "--port", "0"},
       R"(UpdateUI e=prod s= n=w {"port":0,"settings":[]})"},
      {{"services", "update", "-n", "w", "--http-connect-timeout", "1m30s", "--schedule", "@daily"},
       R"(UpdateUI e= s= n=w {"cronSchedule":"@daily","settings":[{"name":"http-connect-timeout","value":{"duration":"1m30s"}}]})"},
      {{"services", "set-command", "-n", "w", "-s", "shop"}, "SetCommandUI e= s=shop n=w cmd=[]"},
      {{"services", "set-command", "-n", "w", "--", "bundle", "exec", "-x"},
       "SetCommandUI e= s= n=w cmd=[bundle,exec,-x]"},
      {{"services", "run", "-n", "w", "-e", "prod", "--", "sh", "-c", "ls"},
       "Run e=prod s= n=w [sh,-c,ls]"},
      {{"services", "delete", "-n", "w", "-f"}, "DeleteUI e= s= force=true n=w"},
      {{"services", "delete", "-n", ""}, "DeleteUI e= s= force=false n="},
      {{"services", "publish", "-n", "w", "--endpoint", "a", "--endpoint", "b", "-p", "/api"},
       "PublishUI e= s= n=w [a,b] path=/api"},
      {{"services", "unpublish", "-n", "w", "--endpoint", "a"}, "UnpublishUI e= s= n=w [a] path="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Without this the lines of earlier cases would still be in the list and the comparison below
    // would fail from the second case on.
    m_.calls.clear();
    auto r = Run(c.args);
    EXPECT_FALSE(r.err) << r.err.message();
    // Comparing the whole list demands exactly one call, so a repeated or additional operation
    // fails the case too.
    EXPECT_EQ(m_.calls, std::vector<std::string>{c.call});
  }
}

TEST_F(ServicesCommandsTest, ParserRefusalsCallNothing) {
  // Covered are a missing name, a run without a program, a port that is not a number, and a
  // duration without a unit (20 rather than 20s). The last line parses well: update itself refuses
  // it because nothing is to be changed.
  for (const cli::Args& args : {cli::Args{"services", "create", "--", "x"},
                                {"services", "update", "--port", "1"},
                                {"services", "run", "-n", "w"},
                                {"services", "run", "--", "sh"},
                                {"services", "update", "-n", "w", "--port", "x"},
                                {"services", "update", "-n", "w", "--http-connect-timeout", "20"},
                                {"services", "update", "-n", "w"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto r = Run(args);
    EXPECT_TRUE(r.err);
  }
  // One check after the loop is enough, since calls is not cleared between the lines.
  EXPECT_TRUE(m_.calls.empty());
  EXPECT_EQ(Run({"services", "update", "-n", "w"}).err.message(),
            "please specify attributes to change via --instances, --port, --schedule or any "
            "setting");
}

TEST_F(ServicesCommandsTest, RecognisedRefusalsAreTheServersWordsWithoutUsage) {
  // Pairs with the same command and text differ only in the error's type, which isolates what
  // turns the usage off. The %s in the text has to come out unchanged, so a message used as a
  // format string would show up here.
  const struct {
    cli::Args args;
    errors::Error answer;
    bool usage;  // the operation's own text then the usage
  } cases[] = {
      {{"services", "create", "-n", "w"}, Refused("taken 100%s"), false},
      {{"services", "delete", "-n", "w", "-f"}, Refused("taken 100%s"), false},
      {{"services", "set-command", "-n", "w"}, Refused("taken 100%s"), false},
      // The refusals the manager does not mark keep the usage.
      {{"services", "update", "-n", "w", "--port", "1"}, errors::New("taken 100%s"), true},
      {{"services", "create", "-n", "w"}, errors::New("taken 100%s"), true},
      {{"services", "delete", "-n", "w", "-f"}, errors::New("taken 100%s"), true},
      {{"services", "set-command", "-n", "w"}, errors::New("taken 100%s"), true},
      {{"services", "create", "-n", "w"}, errors::New("connection refused"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Set anew for each case, as the recorder would otherwise keep answering with the previous
    // error.
    m_.answer = c.answer;
    auto r = Run(c.args);
    ASSERT_TRUE(r.err);
    if (!c.usage) {
      // Equality on the whole error text proves that nothing, usage included, surrounds the one
      // line.
      EXPECT_EQ(r.err_text, "Error: taken 100%s\n");
    } else {
      // A reverse search limited to position 0 is a prefix test: it gives 0 if the text starts
      // with the error line and npos otherwise.
      EXPECT_EQ(r.err_text.rfind("Error: " + c.answer.message() + "\n", 0), 0u) << r.err_text;
      EXPECT_TRUE(Usage(r)) << r.err_text;
    }
  }
}

// The order is the reverse of the other commands: for run the usage comes first and the error
// follows it.
TEST_F(ServicesCommandsTest, AFailedRunPrintsItsUsageBeforeTheErrorOnce) {
  m_.answer = errors::New("service w not found");
  auto r = Run({"services", "run", "-n", "w", "--", "sh"});
  EXPECT_EQ(r.err.message(), "service w not found");
  // The position is kept because the last check starts from it.
  const size_t error_at = r.err_text.find("Error: service w not found\n");
  ASSERT_NE(error_at, std::string::npos) << r.err_text;
  EXPECT_EQ(r.err_text.rfind("Usage:", 0), 0u) << r.err_text;
  // Searching from the error onwards shows that the usage is not printed a second time after it.
  EXPECT_EQ(r.err_text.find("Usage:", error_at), std::string::npos) << r.err_text;
}

}  // namespace

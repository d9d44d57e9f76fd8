// The certificates group driven through its root with a fake manager: the
// environment flag on every command, the argument rules, and the manager's
// errors handed on.
#include "pkg/commands/certificates/certificates.h"

#include <gtest/gtest.h>

#include "tests/support/group_run.h"

namespace {

using certificates::CertificateHeader;

// Stands in for the manager and logs each call as one line of text, so a test can compare
// operation, environment and arguments at once. Setting err makes CreateUI, RequestUI, ListUI and
// DeleteUI fail with it; List and findByDomain succeed regardless.
class FakeManager : public certificates::Manager {
 public:
  errors::Result<CertificateHeader> CreateUI(const context::Context&, const std::string& env,
                                             const std::vector<std::string>& paths) override {
    // Logged before err is looked at, so a failing call still leaves its line in calls.
    Record("upload", env, paths);
    if (err) return err;
    return CertificateHeader{};
  }
  errors::Result<CertificateHeader> RequestUI(const context::Context&, const std::string& env,
                                              const std::vector<std::string>& names) override {
    Record("request", env, names);
    if (err) return err;
    return CertificateHeader{};
  }
  errors::Result<std::vector<CertificateHeader>> List(const context::Context&,
                                                      const std::string& env) override {
    // A different word from ListUI's, so a list command that called this method instead would fail
    // the comparison with "listUI [x]".
    Record("list", env, {});
    return std::vector<CertificateHeader>{};
  }
  errors::Error ListUI(const context::Context&, const std::string& env) override {
    Record("listUI", env, {});
    // An empty err means success, so it needs no check here, unlike in the methods that return a
    // Result.
    return err;
  }
  errors::Error DeleteUI(const context::Context&, const std::string& env, bool force,
                         const std::string& domain) override {
    // The force flag shows only in the operation's name: a forced delete of c-1 in p logs "delete
    // forced [p] c-1".
    Record(force ? "delete forced" : "delete", env, {domain});
    return err;
  }
  errors::Result<std::optional<CertificateHeader>> findByDomain(const context::Context&,
                                                                const std::string& env,
                                                                const std::string&) override {
    Record("find", env, {});
    return std::optional<CertificateHeader>();
  }

  std::vector<std::string> calls;
  errors::Error err;

 private:
  void Record(const std::string& op, const std::string& env, const std::vector<std::string>& args) {
    // The brackets keep an empty environment visible: upload of a.pem without the flag gives
    // "upload [] a.pem".
    std::string call = op + " [" + env + "]";
    for (const auto& a : args) call += " " + a;
    calls.push_back(call);
  }
};

// Builds a new group for each run, so no flag value carries over from an earlier one. The caller
// keeps the fake and reads its calls after the run.
testsupport::GroupOutcome Execute(FakeManager& fake, const cli::Args& args) {
  return testsupport::RunGroup(
      certificatescmd::NewRootCommand(context::Background(),
                                      testsupport::Borrowed<certificates::Manager>(fake)),
      args);
}

// Runs each command by name or alias, with the flag before or after the subcommand and in its
// short, long and = forms. Without the flag the manager gets an empty environment. The ls case
// also shows that list ignores extra words.
TEST(CertificatesCommandsTest, EveryCommandTakesTheGroupsEnvironmentFlag) {
  const struct {
    cli::Args args;
    const char* want;
  } cases[] = {
      {{"certificates", "upload", "a.pem", "b.key", "c.pem"}, "upload [] a.pem b.key c.pem"},
      {{"cert", "upload", "-e", "prod", "full.pem"}, "upload [prod] full.pem"},
      {{"certs", "--environment", "env-id", "list"}, "listUI [env-id]"},
      {{"certificate", "ls", "ignored", "words", "-e", "x"}, "listUI [x]"},
      {{"certificates", "request", "www.example.com", "--environment=s"},
       "request [s] www.example.com"},
      {{"certificates", "delete", "www.example.com"}, "delete [] www.example.com"},
      {{"certificates", "delete", "-f", "c-1", "-e", "p"}, "delete forced [p] c-1"},
      {{"certificates", "delete", "--force", "c-1"}, "delete forced [] c-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    EXPECT_FALSE(r.err) << r.err.message();
    // Comparing the whole vector also proves that the manager was called exactly once.
    EXPECT_EQ(fake.calls, std::vector<std::string>{c.want});
  }
}

// A wrong number of arguments must stop the command before its handler runs. Only words after the
// subcommand count: request with two domains reports 2, not 4.
TEST(CertificatesCommandsTest, ArgumentRulesRefuseBeforeTheManager) {
  const struct {
    cli::Args args;
    const char* error;
  } cases[] = {
      {{"certificates", "upload"}, "requires at least 1 arg(s), only received 0"},
      {{"certificates", "request", "a.example.com", "b.example.com"},
       "accepts 1 arg(s), received 2"},
      {{"certificates", "request"}, "accepts 1 arg(s), received 0"},
      {{"certificates", "delete"}, "accepts 1 arg(s), received 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_TRUE(fake.calls.empty());
  }
}

// The manager turns the server's refusals into its message; the commands
// hand on whatever the manager returns, and the framework prints it.
TEST(CertificatesCommandsTest, ManagerErrorsPassUnchanged) {
  // Texts with %s and %d could come out altered if a layer used them as a format string; the last
  // case carries a wrapped error, whose message joins context and cause.
  const struct {
    cli::Args args;
    errors::Error err;
    const char* want;
  } cases[] = {
      {{"certificates", "upload", "a"}, errors::New("exists 100%s"), "exists 100%s"},
      {{"certificates", "upload", "a"}, errors::New("bad %d"), "bad %d"},
      {{"certificates", "request", "a.test"}, errors::New("requested"), "requested"},
      {{"certificates", "delete", "a.test"},
       errors::New("serves an endpoint"),
       "serves an endpoint"},
      {{"certificates", "delete", "a.test"},
       errors::New("no cert with domain a.test"),
       "no cert with domain a.test"},
      {{"certificates", "upload", "a"}, errors::Wrap(errors::New("m"), "ctx"), "ctx: m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    fake.err = c.err;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    EXPECT_EQ(r.err.get(), c.err.get()) << "the very error the manager returned";
    EXPECT_EQ(r.err.message(), c.want);
    // A prefix check, since other text may follow the error line.
    EXPECT_EQ(r.err_text.rfind(std::string("Error: ") + c.want + "\n", 0), 0u) << r.err_text;
  }
}

TEST(CertificatesCommandsTest, GroupPrintsItsHelpAndAddsItsChildrenInOrder) {
  FakeManager fake;
  testsupport::GroupOutcome r = Execute(fake, {"certificates"});
  EXPECT_FALSE(r.err);
  for (const char* s : {"Uploads certificate files to be used in HTTPS endpoints",
                        "shows a list the certificates in the environment",
                        "requests a certificate from Let's Encrypt that can be used in HTTP "
                        "endpoints",
                        "delete a certificate from the environment"}) {
    EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  }
  // A null manager is enough here: the builders only store the pointer, and no command of this
  // group runs.
  auto group = certificatescmd::NewRootCommand(context::Background(), nullptr);
  std::vector<std::string> names;
  for (const auto* c : group->Commands()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"upload", "list", "request", "delete"}));
  EXPECT_NE(r.out.find("environment id or name, otherwise current used from corvalen.json"),
            std::string::npos)
      << r.out;
  // Help needs no arguments, although upload otherwise requires at least one.
  testsupport::GroupOutcome help = Execute(fake, {"certificates", "upload", "--help"});
  EXPECT_NE(help.out.find("upload <ssl.cert ssl.key | full-chain-ssl.cert ssk.key | "
                          "full-chain-privkey.pem>"),
            std::string::npos)
      << help.out;
  // Covers both runs above, which share the fake: printing help must not reach the manager.
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace

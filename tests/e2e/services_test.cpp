// The services group through the test build against the local platform
// (the standalone platform in this process): the listing of a seeded
// stack, what creation, update and set-command send, the refusals, and
// publishing.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/services_seed.h"
#include "tests/fake/standalone.h"

namespace {

constexpr char kToken[] = "e2e-services-token";

fake::StandaloneOptions Quick() {
  fake::StandaloneOptions o;
  o.state.status_delay = std::chrono::milliseconds(0);  // builds finish on the next reads
  return o;
}

class ServicesE2E : public e2e::PlatformE2E {
 protected:
  ServicesE2E() : PlatformE2E(kToken, Quick()) {
    std::ofstream(r_.workdir() + "/corvalen.json") << R"({"environment":"demo"})";
  }

  // The seeded stack "shop", made through the API from this process.
  fake::SeededServices Seed() {
    auto seeded = fake::SeedServicesStack(platform_, kToken);
    EXPECT_TRUE(seeded.ok()) << seeded.error().message();
    platform_.api().ClearCalls();
    return seeded.ok() ? *seeded : fake::SeededServices{};
  }

  e2e::RunResult Run(const std::vector<std::string>& args) {
    auto res = r_.Run(args, "", std::chrono::seconds(30));
    EXPECT_FALSE(res.timed_out);
    return res;
  }
  std::string Ok(const std::vector<std::string>& args) {
    auto res = Run(args);
    EXPECT_EQ(res.exit_code, 0) << testing::PrintToString(args) << "\n" << res.out << res.err;
    return res.out;
  }
  std::vector<std::string> Bodies(const std::string& operation) {
    std::vector<std::string> out;
    for (const auto& c : platform_.api().Calls(operation)) out.push_back(c.request.body);
    return out;
  }
  static bool Usage(const e2e::RunResult& r) { return r.err.find("Usage:") != std::string::npos; }
};

TEST_F(ServicesE2E, TheReportOfAStackOfFourServicesOverTwoRacks) {
  const auto seeded = Seed();
  EXPECT_EQ(Ok({"services", "list", "--stack", seeded.stack_name}), seeded.report);
  // The aliases, the stack by id, and the identifiers.
  const std::string with_ids = Ok({"svc", "ls", "-s", seeded.stack_id, "--show-identifiers"});
  EXPECT_EQ(with_ids.rfind("web:\n  ID: ", 0), 0u) << with_ids;
  EXPECT_NE(with_ids.find("\nworker:\n  ID: "), std::string::npos) << with_ids;

  // A stack without services, and one that does not exist.
  Ok({"stacks", "create", "empty"});
  EXPECT_EQ(Ok({"service", "list", "-s", "empty"}),
            "No services found, create your first service with: tolv services create\n");
  auto missing = Run({"services", "list", "-s", "nope"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err.rfind("Error: stack nope not found\n", 0), 0u) << missing.err;
}

// A proxy's credentials are held whole: a password that is a word of the
// program's texts ("example", as in the aliases' host names) changes no
// byte of them, and the remote program's output passes as it is, the
// pair itself too.
TEST_F(ServicesE2E, AProxysCredentialsHeldChangeNoByteOfWhatIsShown) {
  const auto seeded = Seed();
  const std::vector<std::vector<std::string>> commands = {
      {"services", "list", "--stack", seeded.stack_name},
      {"endpoints", "list"},
      {"stacks", "list"},
      {"environments", "list"},
      {"services", "list", "-s", "nope"},  // an error line
      {"services", "run", "-s", seeded.stack_name, "-n", "web", "--", "echo", "running", "example",
       "ops:example", "b3BzOmV4YW1wbGU="},
  };
  std::vector<e2e::RunResult> plain;
  for (const auto& args : commands) plain.push_back(Run(args));
  // Loopback is never proxied: the proxy is not used, its credentials are
  // held all the same.
  r_.SetEnv("HTTP_PROXY", "http://ops:example@127.0.0.9:3128");
  r_.SetEnv("HTTPS_PROXY", "http://ops:example@127.0.0.9:3128");
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(commands[i]));
    auto held = Run(commands[i]);
    EXPECT_EQ(held.exit_code, plain[i].exit_code);
    EXPECT_EQ(held.out, plain[i].out);
    EXPECT_EQ(held.err, plain[i].err);
  }
  EXPECT_NE(plain[0].out.find("https://demo.apps.corvalen.example\n"), std::string::npos);
  EXPECT_EQ(plain.back().out, "running example ops:example b3BzOmV4YW1wbGU=\n");
}

TEST_F(ServicesE2E, CreationUpdateAndSetCommandSendWhatTheFlagsSay) {
  Ok({"stacks", "create", "shop"});
  platform_.api().ClearCalls();
  auto created = Run({"services", "create", "-n", "worker", "--", "bundle", "exec", "sidekiq"});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  EXPECT_EQ(created.out, "");
  // Standard error is a file here: the note carries no colour codes.
  EXPECT_EQ(created.err,
            "Service worker created as Worker, publish it through an endpoint to make it a Web "
            "Service\n");
  Run({"services", "create", "-n", "bare"});
  Run({"services", "create", "-n", "cron", "--schedule", "", "--", "x"});
  Run({"services", "create", "-n", "hourly", "--schedule", "@hourly", "--", "x"});
  EXPECT_EQ(
      Bodies("createService"),
      (std::vector<std::string>{R"({"command":["bundle","exec","sidekiq"],"name":"worker"})"
                                "\n",
                                R"({"command":[],"name":"bare"})"
                                "\n",
                                R"({"command":["x"],"cronSchedule":"","name":"cron"})"
                                "\n",
                                R"({"command":["x"],"cronSchedule":"@hourly","name":"hourly"})"
                                "\n"}));

  platform_.api().ClearCalls();
  EXPECT_EQ(Ok({"services", "update", "-n", "worker", "--instances", "0"}),
            "Service worker updated\n");
  Ok({"services", "update", "-n", "hourly", "--schedule", ""});
  Ok({"services", "update", "-n", "worker", "--http-connect-timeout", "20s"});
  Ok({"services", "update", "-n", "worker", "--port", "8080", "--instances", "3"});
  Ok({"services", "set-command", "-n", "worker"});
  Ok({"services", "set-command", "-n", "worker", "--", "rake", "jobs:work"});
  EXPECT_EQ(Bodies("updateService"),
            (std::vector<std::string>{
                R"({"instances":0,"settings":[]})"
                "\n",
                R"({"cronSchedule":"","settings":[]})"
                "\n",
                R"({"settings":[{"name":"http-connect-timeout","value":{"duration":"20s"}}]})"
                "\n",
                R"({"instances":3,"port":8080,"settings":[]})"
                "\n",
                R"({"command":{"command":[]},"settings":null})"
                "\n",
                R"({"command":{"command":["rake","jobs:work"]},"settings":null})"
                "\n"}));
}

TEST_F(ServicesE2E, RefusalsBeforeAnyRequestAndTheServersOwnWords) {
  Ok({"stacks", "create", "shop"});
  Ok({"services", "create", "-n", "web", "--", "node", "a.js"});
  platform_.api().ClearCalls();
  const struct {
    std::vector<std::string> args;
    std::string error;  // the start of standard error
  } parser[] = {
      {{"services", "create", "--", "x"}, "Error: required flag(s) \"name\" not set"},
      {{"services", "run", "-n", "web"}, "Error: requires at least 1 arg(s), only received 0"},
      {{"services", "update", "-n", "web"},
       "Error: please specify attributes to change via --instances, --port, --schedule or any "
       "setting\n"},
      {{"services", "update", "-n", "web", "--instances", "two"}, "Error: invalid argument"},
      {{"services", "unpublish", "-n", "nope"},
       "Error: please specify one or more endpoints to unpublish from\n"},
  };
  for (const auto& c : parser) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto res = Run(c.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err.rfind(c.error, 0), 0u) << res.err;
  }
  EXPECT_TRUE(Operations().empty()) << testing::PrintToString(Operations());

  // A name or id that matches nothing is named; deletion takes names only.
  const std::string listed = Ok({"services", "ls", "--show-identifiers"});
  const std::string id = listed.substr(listed.find("ID: ") + 4, 36);
  EXPECT_EQ(Ok({"services", "update", "-n", id, "--port", "81"}), "Service " + id + " updated\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"services", "update", "-n", "nope", "--port", "1"},
        {"services", "delete", "-n", id, "-f"},
        {"services", "publish", "-n", "nope", "--endpoint", "demo"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto res = Run(args);
    EXPECT_EQ(res.exit_code, 1);
    const std::string& named = args[3];
    EXPECT_EQ(res.err.rfind("Error: service " + named + " not found\n", 0), 0u) << res.err;
  }

  // A taken name: the server's message alone, without the usage.
  auto taken = Run({"services", "create", "-n", "web"});
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_EQ(taken.err, "Error: a service named web already exists in the stack\n");
  // A refused update keeps the operation's text and the usage.
  Ok({"services", "create", "-n", "nightly", "--schedule", "@daily", "--", "x"});
  auto scheduled = Run({"services", "publish", "-n", "nightly", "--endpoint", "demo"});
  EXPECT_EQ(scheduled.err.rfind("Error: service nightly is scheduled; it cannot be published\n", 0),
            0u)
      << scheduled.err;
  EXPECT_TRUE(Usage(scheduled));
}

TEST_F(ServicesE2E, PublishingAndUnpublishingThroughTheEnvironmentsEndpoint) {
  Ok({"stacks", "create", "shop"});
  Ok({"services", "create", "-n", "web", "--", "node", "a.js"});
  EXPECT_EQ(Ok({"services", "publish", "-n", "web", "--endpoint", "demo", "--endpoint",
                "https://demo.apps.corvalen.example", "-p", "/api"}),
            "Service web published via https://demo.apps.corvalen.example\n"
            "Service web published via https://demo.apps.corvalen.example\n");
  EXPECT_NE(Ok({"services", "list"})
                .find("  Type: Web Service\n"
                      "    https://demo.apps.corvalen.example/api\n"),
            std::string::npos);
  auto unknown = Run({"services", "publish", "-n", "web", "--endpoint", "elsewhere"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("elsewhere"), std::string::npos) << unknown.err;
  EXPECT_EQ(Ok({"services", "unpublish", "-n", "web", "--endpoint", "demo", "--path", "/api"}),
            "Service web no longer receives traffic via https://demo.apps.corvalen.example\n");
  EXPECT_NE(Ok({"services", "list"}).find("  Type: Worker\n"), std::string::npos);
  // Deletion with force; without it the answer is asked for first.
  EXPECT_EQ(Ok({"services", "delete", "-n", "web", "-f"}), "Service web deleted\n");
  // A failed run prints its usage first, then the error alone.
  auto run = Run({"services", "run", "-n", "web", "--", "sh"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.rfind("Usage:", 0), 0u) << run.err;
  const size_t at = run.err.find("Error: service web not found\n");
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Usage:", at), std::string::npos) << run.err;
}

}  // namespace

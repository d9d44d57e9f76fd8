// Faults struck on purpose, end to end through the test build against the
// local platform: connections dropped in the middle of an upload, a log
// stream, a remote run and an API reply; a storage that stalls and replies
// that never come; a full disk and a kill between write and rename for
// each state file; signals during a raw-mode run. Each run ends with an
// error and a non-zero status (or as the program's rules have it), the
// terminal in the mode it had, and every state file as it was or whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/civil/civil.h"
#include "platform/civil/rfc3339.h"
#include "platform/json/json.h"
#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/downloads/download_site.h"
#include "tests/fake/downloads/signing_key.h"
#include "tests/fake/services_seed.h"
#include "tests/fake/standalone.h"
#include "tests/pty/pty_driver.h"
#include "tests/support/files.h"

namespace {

namespace stdfs = std::filesystem;
using fake::Fault;
using fake::Seeded;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr char kToken[] = "e2e-faults-token";
constexpr char kWorkspace[] = R"({"environment":"demo"})";

fake::StandaloneOptions Quick() {
  fake::StandaloneOptions o;
  o.state.status_delay = 100ms;
  o.state.log_keep_alive = 50ms;
  return o;
}

// Waits (bounded) until the fault at where has struck n connections.
bool WaitStruck(fake::Faults& faults, const std::string& where, int n = 1) {
  for (int i = 0; i < 500; ++i) {
    if (faults.Struck(where) >= n) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class NetworkFaultsE2E : public e2e::PlatformE2E {
 protected:
  NetworkFaultsE2E() : PlatformE2E(kToken, Quick()) { Write("corvalen.json", kWorkspace); }

  void Write(const std::string& name, const std::string& content) {
    const auto path = stdfs::path(r_.workdir()) / name;
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) {
    return testsupport::ReadFile((stdfs::path(r_.workdir()) / name).string());
  }
  // The workspace file is whole JSON and names the environment still.
  void ExpectWorkspaceWhole() {
    const std::string text = Read("corvalen.json");
    auto v = json::Parse(text);
    ASSERT_TRUE(v.ok() && v->is_object()) << text;
    bool named = false;
    for (const auto& [k, m] : v->members()) named |= k == "environment" && m.text() == "demo";
    EXPECT_TRUE(named) << text;
  }
  // An app whose bundle stays large: content that does not compress.
  void NodeApp() {
    Write("package.json", R"({"name":"sample","scripts":{"start":"node index.js"}})");
    std::mt19937 bits(7);
    std::string noise(256 << 10, '\0');
    for (auto& ch : noise) ch = static_cast<char>(bits());
    Write("noise.bin", noise);
  }
  // Runs the command until the fault at where has struck `struck`
  // connections, then sends sig: the program ends at once, by the signal.
  void ExpectEndsOnSignal(const std::vector<std::string>& args, const std::string& input,
                          const std::string& where, int sig, int struck = 1) {
    auto child = r_.Start(args, input);
    ASSERT_TRUE(WaitStruck(platform_.faults(), where, struck));
    std::this_thread::sleep_for(200ms);
    child->Signal(sig);
    auto res = child->Wait(10s);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.signal, sig) << res.out << res.err;
    EXPECT_NE(res.exit_code, 0);
  }
};

TEST_F(NetworkFaultsE2E, AnUploadDroppedHalfWayFailsTheDeploy) {
  NodeApp();
  platform_.faults().Set({Fault::Kind::kDropRequest, "storage", 64 << 10});
  auto res = r_.Run({"deploy"}, "y\n", 60s);
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
  EXPECT_THAT(res.err, HasSubstr("Error: deploy failed: failed to upload bundle upload: Put "));
  // The upload address's signature stays out of the message.
  EXPECT_THAT(res.err, HasSubstr("?[query left out]\": "));
  EXPECT_THAT(res.err, ::testing::Not(HasSubstr("signature")));
  // A PUT cut on a connection at rest since an earlier call is sent once
  // more on a new one, never a third time.
  EXPECT_GE(platform_.faults().Struck("storage"), 1);
  EXPECT_LE(platform_.faults().Struck("storage"), 2);
  ExpectWorkspaceWhole();
}

TEST_F(NetworkFaultsE2E, AReplyCutShortFailsTheCommand) {
  struct Case {
    std::string operation;
    size_t after;  // body bytes that arrive
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"retrieveEnvironments", 0, {"environments", "list"}},
      {"retrieveEnvironments", 5, {"environments", "list"}},
      {"retrieveStacks", 1, {"stacks", "list"}},
      {"retrieveDatacenters", 3, {"racks", "list"}},
      {"retrieveProviderAccounts", 1, {"providers", "list"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation + " after " + std::to_string(c.after));
    platform_.faults().Clear();
    platform_.faults().Set({Fault::Kind::kCutReply, c.operation, c.after});
    auto res = r_.Run(c.args, "", 30s);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
    EXPECT_THAT(res.err, HasSubstr("Error: cannot read the reply of " + c.operation +
                                   " (status 200): unexpected EOF\n"));
    EXPECT_EQ(res.out, "");
    EXPECT_GE(platform_.faults().Struck(c.operation), 1);
    ExpectWorkspaceWhole();
  }
}

TEST_F(NetworkFaultsE2E, ALogStreamCutShortFailsTheCommand) {
  platform_.state().AppendLog({.environment_id = Seeded::kEnvironmentID,
                               .stack = "app",
                               .service = "web",
                               .rack = Seeded::kRackName,
                               .log = "before the cut",
                               .at = std::chrono::system_clock::now() - 10s});
  platform_.faults().Set({Fault::Kind::kCutReply, "retrieveEnvironmentLogs", 400});
  auto res = r_.Run({"logs"}, "", 30s);
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
  EXPECT_THAT(res.out, HasSubstr("before the cut"));
  EXPECT_THAT(res.err, HasSubstr("Error: unexpected EOF\n"));
  EXPECT_EQ(platform_.faults().Struck("retrieveEnvironmentLogs"), 1);
}

// A front that echoes the token into its refusal where the error's
// 200-byte excerpt is cut: the token is masked whole before the cut, and no
// piece of it shows.
TEST_F(NetworkFaultsE2E, ATokenEchoedAcrossTheExcerptsCutShowsNoPiece) {
  const std::string token = kToken;
  // Where the token begins in the refusal's body; "Bearer " comes before.
  for (size_t start : {186u, 193u, 199u}) {
    SCOPED_TRACE(start);
    platform_.faults().Set({Fault::Kind::kEchoAuthorization, "retrieveEnvironmentLogs", start - 7});
    auto res = r_.Run({"logs"}, "", 30s);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
    EXPECT_THAT(res.err, HasSubstr("Error: log stream answered 403 Forbidden: " +
                                   std::string(start - 7, '.') + "Bearer [masked]"));
    for (size_t k = 4; k <= token.size(); ++k) {
      EXPECT_THAT(res.out + res.err, ::testing::Not(HasSubstr(token.substr(0, k))));
    }
  }
}

// No API call has a time limit and a silent log stream keeps the follow
// waiting: a reply that never comes waits until the user ends the program,
// which a signal does at once.
TEST_F(NetworkFaultsE2E, AReplyThatNeverComesEndsOnASignal) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"retrieveEnvironments", {"environments", "list"}},
      {"retrieveEnvironmentLogs", {"logs"}},
  };
  for (const auto& [where, args] : cases) {
    platform_.faults().Clear();
    platform_.faults().Set({Fault::Kind::kStall, where});
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(where + " " + std::to_string(sig));
      const int before = platform_.faults().Struck(where);
      ExpectEndsOnSignal(args, "", where, sig, before + 1);
    }
  }
  ExpectWorkspaceWhole();
}

// The deploy's log task is only a view: its end is logged and the status
// loop follows the build to its end.
TEST_F(NetworkFaultsE2E, ALogStreamCutShortDuringADeployIsLoggedAndTheDeployGoesOn) {
  NodeApp();
  platform_.faults().Set({Fault::Kind::kCutReply, "retrieveEnvironmentLogs", 0});
  auto res = r_.Run({"deploy"}, "y\n", 60s);
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
  EXPECT_THAT(res.out, HasSubstr("=> DEPLOYED\n"));
  EXPECT_THAT(res.err, HasSubstr(" failed to stream logs, unexpected EOF\n"));
  EXPECT_EQ(platform_.faults().Struck("retrieveEnvironmentLogs"), 1);
  ExpectWorkspaceWhole();
}

// The upload has no time limit and the status loop waits for the build.
TEST_F(NetworkFaultsE2E, AStalledStorageHoldsTheDeployUntilASignal) {
  NodeApp();
  platform_.faults().Set({Fault::Kind::kStall, "storage"});
  ExpectEndsOnSignal({"deploy"}, "y\n", "storage", SIGTERM);
  ExpectWorkspaceWhole();
}

// A front that ends a kept connection under a request that comes after the
// connection rested (its idle timer firing as the request arrives), that
// loses the answer of a deployment's creation on a kept connection, and
// whose 101s carry a 9 KiB field: a request lost so goes again on a new
// connection only where a repeat cannot apply it twice, the creation goes
// on a new connection of its own (so no loss strikes it), and the run's
// upgrade is read whole.
TEST_F(NetworkFaultsE2E, AFrontThatClosesKeptConnectionsUnderRequestsFailsNothing) {
  fake::WsServer& front = *platform_.platform().ws();
  front.CloseKeptAfter(1ms);
  front.AddUpgradeField("Content-Security-Policy",
                        "default-src 'self'; img-src " + std::string(9 << 10, 'a'));
  platform_.faults().Set({Fault::Kind::kLoseReply, "createDeployment"});
  NodeApp();
  auto deploy = r_.Run({"deploy"}, "y\n", 60s);
  EXPECT_FALSE(deploy.timed_out);
  ASSERT_EQ(deploy.exit_code, 0) << deploy.out << deploy.err;
  EXPECT_THAT(deploy.out, HasSubstr("=> DEPLOYED\n"));
  EXPECT_EQ(Calls("createDeployment").size(), 1u);
  EXPECT_EQ(platform_.faults().Struck("createDeployment"), 0);
  EXPECT_GT(front.ClosedUnderRequests(), 0);

  const int closed = front.ClosedUnderRequests();
  auto created = r_.Run({"services", "create", "-n", "web", "--", "node", "index.js"}, "", 30s);
  ASSERT_EQ(created.exit_code, 0) << created.out << created.err;
  EXPECT_EQ(Calls("createService").size(), 1u);
  auto run = r_.Run({"services", "run", "-n", "web", "--", "echo", "through the front"}, "", 30s);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("through the front\n"));
  EXPECT_GT(front.ClosedUnderRequests(), closed);
  ExpectWorkspaceWhole();
}

// The platform makes the stack and the answer is lost with the kept
// connection: the creation goes once more, meets its own identifier taken,
// and reports the stack it made, which exists once.
TEST_F(NetworkFaultsE2E, ACreateWhoseAnswerIsLostIsMadeOnceAndReported) {
  platform_.faults().Set({Fault::Kind::kLoseReply, "createStack"});
  auto res = r_.Run({"stacks", "create", "lost-answer"}, "", 30s);
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
  EXPECT_THAT(res.out, HasSubstr("Stack lost-answer added to environment demo\n"));
  EXPECT_EQ(platform_.faults().Struck("createStack"), 1);
  auto calls = Calls("createStack");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path_params.at("id"), calls[1].path_params.at("id"));

  platform_.faults().Clear();
  auto listed = r_.Run({"stacks", "list"}, "", 30s);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  size_t seen = 0;
  for (size_t at = listed.out.find("lost-answer"); at != std::string::npos;
       at = listed.out.find("lost-answer", at + 1)) {
    ++seen;
  }
  EXPECT_EQ(seen, 1u) << listed.out;

  // A create with two successes reads the one it made back as well.
  platform_.faults().Set({Fault::Kind::kLoseReply, "createService"});
  auto service = r_.Run(
      {"services", "create", "-s", "lost-answer", "-n", "web", "--", "node", "index.js"}, "", 30s);
  EXPECT_EQ(service.exit_code, 0) << service.out << service.err;
  EXPECT_THAT(service.out + service.err, HasSubstr("Service web created"));
  EXPECT_EQ(platform_.faults().Struck("createService"), 1);
  EXPECT_EQ(Calls("createService").size(), 2u);
}

// The name is taken already, and the create goes on a kept connection that
// the front ends under it unread (its close at rest not read yet): the
// create goes once more, meets the server's conflict, finds nothing under
// its drawn identifier, and fails with the server's message, byte for byte
// as without the loss.
TEST_F(NetworkFaultsE2E, ACreateMetByARealConflictAfterAnUnreadCloseSaysWhatTheServerSaid) {
  ASSERT_EQ(r_.Run({"stacks", "create", "taken"}, "", 30s).exit_code, 0);
  auto plain = r_.Run({"stacks", "create", "taken"}, "", 30s);
  ASSERT_EQ(plain.exit_code, 1) << plain.out << plain.err;
  ASSERT_THAT(plain.err, HasSubstr("a stack named taken already exists in the environment"));

  platform_.api().ClearCalls();
  platform_.faults().Set({Fault::Kind::kCloseKept, "createStack"});
  auto res = r_.Run({"stacks", "create", "taken"}, "", 30s);
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
  EXPECT_EQ(res.err, plain.err);
  EXPECT_EQ(res.out, plain.out);
  EXPECT_EQ(platform_.faults().Struck("createStack"), 1);
  // Lost before it reached the platform: the one create it saw is the
  // repeat, and the list was read for the drawn identifier.
  EXPECT_EQ(Calls("createStack").size(), 1u);
  EXPECT_EQ(Calls("retrieveStacks").size(), 1u);
}

// The platform deletes the stack and the answer is lost: the delete goes
// once more, meets 404, and the command reports the stack deleted.
TEST_F(NetworkFaultsE2E, ADeleteWhoseAnswerIsLostIsReportedDone) {
  ASSERT_EQ(r_.Run({"stacks", "create", "short-lived"}, "", 30s).exit_code, 0);
  platform_.faults().Set({Fault::Kind::kLoseOneReply, "deleteStack"});
  auto res = r_.Run({"stacks", "delete", "-s", "short-lived"}, "y\n", 30s);
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
  EXPECT_THAT(res.out, HasSubstr("Stack short-lived deleting\n"));
  EXPECT_EQ(platform_.faults().Struck("deleteStack"), 1);
  EXPECT_EQ(Calls("deleteStack").size(), 2u);
  platform_.faults().Clear();
  auto listed = r_.Run({"stacks", "list"}, "", 30s);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_THAT(listed.out, ::testing::Not(HasSubstr("short-lived")));
}

// A create that is the process's first request, its answer lost on that
// new connection after the platform made the record: it goes once more,
// meets its own identifier taken, and reports what it made, once.
TEST_F(NetworkFaultsE2E, ACreateWhoseAnswerIsLostOnTheFirstConnectionIsMadeOnce) {
  struct Case {
    const char* op;
    std::vector<std::string> args;
    const char* said;
    const char* list;  // the listing command
  } cases[] = {
      {"createEnvironment",
       {"environments", "create", "first-env", "--rack", Seeded::kRackName},
       "Environment first-env created\n",
       "environments"},
      {"createProviderAccount",
       {"providers", "create", "first-prv", "--vendor", "do", "--token", "tok-123"},
       "Provider account first-prv created\n",
       "providers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    platform_.api().ClearCalls();
    platform_.faults().Set({Fault::Kind::kLoseOneReply, c.op});
    auto res = r_.Run(c.args, "", 30s);
    platform_.faults().Clear();
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_THAT(res.out, HasSubstr(c.said));
    EXPECT_EQ(platform_.faults().Struck(c.op), 1);
    auto ops = Operations();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), c.op);
    auto calls = Calls(c.op);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].path_params.at("id"), calls[1].path_params.at("id"));

    auto listed = r_.Run({c.list, "list"}, "", 30s);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const std::string name = c.args[2];
    EXPECT_EQ(listed.out.find(name), listed.out.rfind(name)) << listed.out;
    EXPECT_NE(listed.out.find(name), std::string::npos) << listed.out;
  }
}

// The deployment's creation, never sent twice, loses its answer after the
// platform made it: the deploy fails once, saying that the request may
// have reached the platform and was not sent again.
TEST_F(NetworkFaultsE2E, ANeverTwiceRequestWhoseAnswerIsLostSaysItMayHaveArrived) {
  NodeApp();
  platform_.faults().Set({Fault::Kind::kLoseOneReply, "createDeployment"});
  auto res = r_.Run({"deploy"}, "y\n", 60s);
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
  EXPECT_THAT(res.err, HasSubstr("/deployments\": "));
  EXPECT_THAT(res.err,
              HasSubstr(" (the request may have reached the server, and was not sent again)\n"));
  EXPECT_EQ(platform_.faults().Struck("createDeployment"), 1);
  EXPECT_EQ(Calls("createDeployment").size(), 1u);
  ExpectWorkspaceWhole();
}

class RunFaultsE2E : public NetworkFaultsE2E {
 protected:
  void SetUp() override {
    auto seeded = fake::SeedServicesStack(platform_, kToken);
    ASSERT_TRUE(seeded.ok()) << seeded.error().message();
    stack_ = seeded->stack_name;
  }

  std::vector<std::string> RunArgs(const std::string& script) {
    return {"services", "run", "-s", stack_, "-n", "web", "--", "sh", "-c", script};
  }

  // The run under a terminal: raw mode while it runs.
  std::unique_ptr<pty::Session> StartOnTerminal(const std::string& script) {
    pty::Options o;
    o.argv = {pty::BuildPath("tolv_testing")};
    for (auto& a : RunArgs(script)) o.argv.push_back(a);
    o.env = r_.Environment("xterm");
    o.cwd = r_.workdir();
    std::string error;
    auto s = pty::Session::Start(o, &error);
    EXPECT_NE(s, nullptr) << error;
    return s;
  }

  static void ExpectRaw(const pty::Session& s) {
    auto mode = s.TerminalMode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_FALSE(mode->echo);
    EXPECT_FALSE(mode->canonical);
  }
  static void ExpectCooked(const pty::Session& s) {
    auto mode = s.TerminalMode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_TRUE(mode->echo);
    EXPECT_TRUE(mode->canonical);
    EXPECT_TRUE(mode->signals);
  }

  std::string stack_;
};

TEST_F(RunFaultsE2E, SignalsDuringARawRunRestoreTheTerminalAndEndWithOne) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    auto s = StartOnTerminal("echo ready; sleep 30");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Expect("ready"));
    ExpectRaw(*s);
    s->Signal(sig);
    EXPECT_EQ(s->Wait(), 1) << s->Output();
    ExpectCooked(*s);
  }
}

// The upgrade's refusal echoes the token across its excerpt's cut: masked
// whole. What the remote program writes is its own and passes as it is,
// a held secret's words in it too.
TEST_F(RunFaultsE2E, ATokenEchoedAcrossTheUpgradesCutShowsNoPieceAndOutputPassesAsItIs) {
  const std::string token = kToken;
  for (size_t start : {186u, 199u}) {
    SCOPED_TRACE(start);
    platform_.faults().Set({Fault::Kind::kEchoAuthorization, "runServiceCommand", start - 7});
    auto res = r_.Run(RunArgs("echo never"), "", 30s);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
    EXPECT_THAT(res.err, HasSubstr("websocket: bad handshake: 403 Forbidden: " +
                                   std::string(start - 7, '.') + "Bearer [masked]"));
    for (size_t k = 4; k <= token.size(); ++k) {
      EXPECT_THAT(res.out + res.err, ::testing::Not(HasSubstr(token.substr(0, k))));
    }
  }
  platform_.faults().Clear();
  auto run = r_.Run(RunArgs("printf '%s|%s' " + token + " " + token), "", 30s);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, token + "|" + token);
}

// A connection lost before an exit status fails the run.
TEST_F(RunFaultsE2E, ARunWhoseConnectionDropsFailsAndRestoresTheTerminal) {
  // "ready" and its line end reach the client, then the connection goes.
  platform_.faults().Set({Fault::Kind::kCutReply, "runServiceCommand", 6});
  const std::string lost = "Error: connection to the remote command lost: ";
  auto s = StartOnTerminal("echo ready; sleep 30");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Expect("ready"));
  EXPECT_TRUE(s->Expect(lost));
  EXPECT_EQ(s->Wait(20s), 1) << s->Output();
  ExpectCooked(*s);
  EXPECT_EQ(platform_.faults().Struck("runServiceCommand"), 1);

  auto piped = r_.Run(RunArgs("echo ready; sleep 30"), "", 30s);
  EXPECT_FALSE(piped.timed_out);
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.out, "ready\n");
  EXPECT_THAT(piped.err, HasSubstr(lost));
}

// The terminal is raw while the run's websocket is dialled, so Ctrl-C is a
// key for the remote program and the dial waits for its own bound; a
// signal ends it at once.
TEST_F(RunFaultsE2E, AStalledRunHandshakeEndsOnASignal) {
  platform_.faults().Set({Fault::Kind::kStall, "runServiceCommand"});
  auto s = StartOnTerminal("echo never");
  ASSERT_TRUE(s);
  ASSERT_TRUE(WaitStruck(platform_.faults(), "runServiceCommand"));
  s->Send(pty::keys::kCtrlC);
  EXPECT_FALSE(s->Wait(300ms).has_value());
  ExpectRaw(*s);
  s->Signal(SIGTERM);
  EXPECT_EQ(s->Wait(), 1) << s->Output();
  ExpectCooked(*s);
}

// A front that adds one field past 64 KiB to the run's upgrade reply, a
// 101 or a 403, fails the run with the limit's words: exit 1, no signal,
// the terminal restored. A field at the limit takes nothing from the run.
TEST_F(RunFaultsE2E, AnUpgradeReplyWithAFieldOver64KiBFailsTheRun) {
  const std::string too_large = "Error: websocket: response header field over 64 KiB\n";
  struct Case {
    Fault::Kind kind;
    size_t bytes;
  } cases[] = {
      {Fault::Kind::kPadUpgrade, 70000},
      {Fault::Kind::kPadRefusal, 70000},
      {Fault::Kind::kPadUpgrade, 64 << 10},
  };
  for (const auto& c : cases) {
    Fault fault{c.kind, "runServiceCommand", c.bytes};
    SCOPED_TRACE(fault.Text());
    platform_.faults().Clear();
    platform_.faults().Set(fault);
    const int before = platform_.faults().Struck("runServiceCommand");
    auto piped = r_.Run(RunArgs("echo ran"), "", 30s);
    EXPECT_FALSE(piped.timed_out);
    EXPECT_EQ(piped.signal, 0);
    EXPECT_EQ(platform_.faults().Struck("runServiceCommand") - before, 1);
    if (c.bytes <= (64 << 10)) {
      EXPECT_EQ(piped.exit_code, 0) << piped.err;
      EXPECT_EQ(piped.out, "ran\n");
      continue;
    }
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_THAT(piped.err, HasSubstr(too_large));

    auto s = StartOnTerminal("echo never");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Expect(too_large.substr(0, too_large.size() - 1)));
    EXPECT_EQ(s->Wait(20s), 1) << s->Output();
    ExpectCooked(*s);
  }
}

// ---- state files ----

std::string SignedIn(const std::string& token) {
  return "{\n  \"access_token\": {\n   \"token\": \"" + token + "\"\n  }\n }";
}

std::string CheckedOn(std::chrono::system_clock::time_point t) {
  return R"({"last_checked":")" + civil::FormatRFC3339(civil::AtOffset(t, 0)) + R"("})";
}

// strace is there and may trace its children (a container can forbid it).
bool StraceWorks() {
  static const bool works =
      std::system("/usr/bin/strace -f -qq -o /dev/null /bin/true >/dev/null 2>&1") == 0;
  return works;
}

// The command line that runs the program under strace, killed as it makes
// its nth rename.
std::vector<std::string> KilledAtRename(int nth) {
  return {"/usr/bin/strace",
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          "trace=rename,renameat,renameat2",
          "-e",
          "inject=rename,renameat,renameat2:signal=KILL:when=" + std::to_string(nth)};
}

// A file system of its own, small and filled up on demand: a tmpfs, so only
// for root.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size = "2m") {
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  // Takes every free block.
  void Fill() {
    std::string filler = path() + "/filler";
    FILE* f = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    // What a partial block left over.
    while (std::fwrite("f", 1, 1, f) == 1) {
    }
    std::fclose(f);
  }

 private:
  e2e::TempDir dir_;
  bool mounted_ = false;
};

// The state files of one command and what it says when the disk is full.
struct StateCase {
  std::string name;
  std::vector<std::string> args;
  int full_exit;
  std::string full_err;
};

class StateFilesE2E : public ::testing::Test {
 protected:
  StateFilesE2E() : platform_(Quick()) {
    platform_.identity().AcceptToken(kToken, fake::StandalonePlatform::kEmail);
    site_.Publish("/cli", "v0.8.11", "#!/bin/sh\n", key_);
  }

  // A runner with HOME and the working folder under root, the state files
  // of every case in place, and the old content of each file.
  std::unique_ptr<e2e::Runner> Prepare(const std::string& root, const std::string& exe = "") {
    home_ = root + "/home";
    work_ = root + "/work";
    stdfs::create_directories(home_ + "/.doran-tix");
    stdfs::create_directories(work_);
    auto r = std::make_unique<e2e::Runner>(exe);
    r->SetHome(home_);
    r->SetWorkdir(work_);
    r->SetEnvs(platform_.Env());
    r->SetEnv("TOLV_TESTING_VERSION", "v0.8.11");
    r->SetEnv("TOLV_TESTING_DOWNLOAD_ROOT", site_.base() + "/cli");
    r->SetEnv("TOLV_TESTING_UPGRADE_PUBLIC_KEY", key_.public_pem());
    old_.clear();
    Put(home_ + "/.doran-tix/identity", SignedIn(kToken), 0600);
    Put(home_ + "/.doran-tix/upgrades", CheckedOn(std::chrono::system_clock::now()), 0600);
    Put(work_ + "/corvalen.json", R"({"environment":"demo","stacksPaths":{".":"kept"}})", 0644);
    // The kit as a first run writes it, then each file marked as old.
    auto kit = r->Run({"racks", "debug", Seeded::kRackName}, "", 30s);
    EXPECT_EQ(kit.exit_code, 0) << kit.out << kit.err;
    for (const auto& rel : testsupport::Tree(work_ + "/corvalen-debugging")) {
      if (rel.ends_with("/")) continue;
      const std::string p = work_ + "/corvalen-debugging/" + rel;
      Put(p, "old " + rel, static_cast<int>(stdfs::status(p).permissions()) & 0777);
    }
    EXPECT_GE(old_.size(), 5u);
    return r;
  }

  // The upgrades file records yesterday: the next command checks.
  void CheckDue() {
    Put(home_ + "/.doran-tix/upgrades", CheckedOn(std::chrono::system_clock::now() - 24h), 0600);
  }

  void Put(const std::string& path, const std::string& text, int mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    stdfs::permissions(path, static_cast<stdfs::perms>(mode));
    old_[path] = {text, mode};
  }

  // Every state file holds its old content with its old mode.
  void ExpectUnchanged() {
    for (const auto& [path, old] : old_) {
      SCOPED_TRACE(path);
      EXPECT_EQ(testsupport::ReadFile(path), old.first);
      EXPECT_EQ(static_cast<int>(stdfs::status(path).permissions()) & 0777, old.second);
    }
  }
  // No temporary file of a save is left beside the state files.
  void ExpectNoTemporaries() {
    for (const auto& root : {home_, work_}) {
      for (const auto& rel : testsupport::Tree(root)) {
        EXPECT_EQ(rel.find(".tmp-"), std::string::npos) << rel;
      }
    }
  }

  static std::vector<StateCase> Cases() {
    return {
        {"identity",
         {"identity", "sign-out", "-f"},
         1,
         "Error: failed to save identity state: write "},
        {"corvalen.json", {"environments", "switch", "demo"}, 1, "Error: failed to write "},
        // A failed save of the schedule is ignored: the next command checks again.
        {"upgrades", {"version"}, 0, ""},
        {"kit",
         {"racks", "debug", Seeded::kRackName},
         1,
         "Error: failed to write file corvalen-debugging/rack-"},
    };
  }

  fake::StandalonePlatform platform_;
  fake::SigningKey key_ = fake::SigningKey::Generate();
  fake::DownloadSite site_;
  std::string home_, work_;
  std::map<std::string, std::pair<std::string, int>> old_;
};

TEST_F(StateFilesE2E, AFullDiskFailsTheSaveAndKeepsTheOldFile) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of our own (needs root)";
    auto r = Prepare(disk.path());
    if (c.name == "upgrades") CheckDue();
    disk.Fill();
    auto res = r->Run(c.args, "", 30s);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, c.full_exit) << res.out << res.err;
    if (c.full_exit == 0) {
      EXPECT_EQ(res.err, "");
    } else {
      EXPECT_THAT(res.err, HasSubstr(c.full_err));
      EXPECT_THAT(res.err, HasSubstr(": no space left on device\n"));
    }
    ExpectUnchanged();
    ExpectNoTemporaries();
  }
}

TEST_F(StateFilesE2E, AKillBetweenWriteAndRenameKeepsTheOldFile) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here";
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    e2e::TempDir root;
    auto r = Prepare(root.path());
    if (c.name == "upgrades") CheckDue();
    // Killed as it renames the first file it saved.
    r->SetLauncher(KilledAtRename(1));
    auto res = r->Run(c.args, "", 30s);
    EXPECT_FALSE(res.timed_out);
    EXPECT_TRUE(res.exit_code == 128 + SIGKILL || res.signal == SIGKILL)
        << res.exit_code << res.out << res.err;
    ExpectUnchanged();
    // The next run saves whole files over what the killed one left.
    r->SetLauncher({});
    auto again = r->Run(c.args, "", 30s);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    for (const auto& [path, old] : old_) {
      std::string now = testsupport::ReadFile(path);
      if (path.ends_with("identity") || path.ends_with("upgrades") || path.ends_with(".json")) {
        EXPECT_TRUE(json::Parse(now).ok()) << path << ": " << now;
      }
    }
  }
}

// The check waits for a silent site up to its own bound (half a minute);
// meanwhile a signal ends the program and the schedule stays as it was.
TEST_F(StateFilesE2E, ADownloadSiteThatNeverAnswersEndsOnASignal) {
  e2e::TempDir root;
  auto r = Prepare(root.path());
  CheckDue();
  const std::string version = "/cli/" + std::string("linux") + "/amd64/VERSION";
  site_.Stall(version, fake::DownloadSite::Stall::kBeforeHeaders);
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const int before = site_.Count(version);
    auto child = r->Start({"version"});
    for (int i = 0; i < 500 && site_.Count(version) == before; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(site_.Count(version), before);
    std::this_thread::sleep_for(200ms);
    child->Signal(sig);
    auto res = child->Wait(10s);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.signal, sig) << res.out << res.err;
    ExpectUnchanged();
    ExpectNoTemporaries();
  }
}

// The executable itself, replaced by a self-upgrade: a kill at any rename
// leaves a whole program in place, the old one or the new one.
TEST_F(StateFilesE2E, AKillDuringTheSelfUpgradeLeavesAWholeExecutable) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here";
  const std::string image = "#!/bin/sh\necho 'Corvalen v0.8.12'\n";
  const std::string original = testsupport::ReadFile(e2e::BuildDir() + "/tolv_testing");
  for (int when : {1, 2}) {
    SCOPED_TRACE(when);
    e2e::TempDir root, bin;
    const std::string exe = bin.path() + "/tolv";
    stdfs::copy_file(e2e::BuildDir() + "/tolv_testing", exe);
    auto r = Prepare(root.path(), exe);
    CheckDue();
    site_.Publish("/cli", "v0.8.12", image, key_);
    r->SetLauncher(KilledAtRename(when));
    auto res = r->Run({"help"}, "", 30s);
    EXPECT_FALSE(res.timed_out);
    EXPECT_TRUE(res.exit_code == 128 + SIGKILL || res.signal == SIGKILL)
        << res.exit_code << res.out << res.err;
    ASSERT_TRUE(stdfs::exists(exe)) << "no executable left";
    const std::string now = testsupport::ReadFile(exe);
    EXPECT_TRUE(now == original || now == image) << now.size() << " bytes";
    ExpectUnchanged();
  }
}

TEST_F(StateFilesE2E, AFullDiskFailsTheUpgradeAndKeepsTheExecutable) {
  // Room for a copy of the program (far larger in a sanitizer build).
  const auto program = stdfs::file_size(e2e::BuildDir() + "/tolv_testing");
  SmallDisk disk(std::to_string(program / 1024 + 8192) + "k");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of our own (needs root)";
  const std::string exe = disk.path() + "/bin/tolv";
  stdfs::create_directories(disk.path() + "/bin");
  stdfs::copy_file(e2e::BuildDir() + "/tolv_testing", exe);
  const std::string original = testsupport::ReadFile(exe);
  auto r = Prepare(disk.path(), exe);
  CheckDue();
  // Larger than what is left once the disk is full.
  site_.Publish("/cli", "v0.8.12", "#!/bin/sh\n" + std::string(256 << 10, '#') + "\n", key_);
  disk.Fill();
  auto res = r->Run({"help"}, "", 30s);
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
  EXPECT_THAT(res.err, HasSubstr("[upgrade failed v0.8.12: "));
  EXPECT_THAT(res.err, HasSubstr("no space left on device]\n"));
  EXPECT_EQ(testsupport::ReadFile(exe), original);
  // No part of the new image is left; the empty lock file stays.
  EXPECT_EQ(testsupport::Tree(disk.path() + "/bin"),
            (std::vector<std::string>{".tolv.lock", "tolv"}));
  // The failed upgrade still ends the day's check, whose save fails too.
  ExpectUnchanged();
  ExpectNoTemporaries();
}

}  // namespace

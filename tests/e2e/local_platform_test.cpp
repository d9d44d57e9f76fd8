// The standalone platform as scripts run it: fake_platform --state-dir,
// found through the files it leaves in its folder, signed in to and used
// by the test build, stopped by a signal or by its idle time.
#include "tests/e2e/local_platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/client/operations/client.h"
#include "platform/json/json.h"
#include "tests/e2e/runner.h"
#include "tests/support/files.h"

namespace {

namespace stdfs = std::filesystem;
namespace ops = ostrel::client::operations;
namespace runtime = ostrel::client::runtime;
using namespace std::chrono_literals;

using e2e::Daemon;
using e2e::FakePlatform;
using e2e::TokenIn;

// One folder goes through a whole life here, and the steps build on each other. The sign-in and
// the refused second server both need the first one still running, and the last server can start
// only after the first has cleared its files.
TEST(LocalPlatformTest, ServesFromItsFolderUntilSIGTERM) {
  e2e::TempDir tmp;
  const std::string dir = tmp.path() + "/state";
  Daemon d(dir);
  ASSERT_TRUE(d.WaitServing()) << testsupport::ReadFile(d.File("log"));
  // Daemon execs in the forked child, so the pid it got from fork is the pid of the server. The
  // file must hold exactly that number and a newline.
  EXPECT_EQ(testsupport::ReadFile(d.File("pid")), std::to_string(d.pid()) + "\n");
  auto env = d.Env();
  for (const char* name :
       {"TOLV_TESTING_SERVER_URL", "TOLV_TESTING_IDENTITY_URL", "TOLV_TESTING_DOWNLOAD_ROOT"}) {
    // Stops at a missing name before env[name] is read, since operator[] on a map would quietly
    // add an empty entry.
    ASSERT_TRUE(env.count(name)) << name;
    EXPECT_TRUE(env[name].starts_with("http://127.0.0.1:")) << name << "=" << env[name];
  }
  // This setting is a bare host and port without a scheme, the form the TransportConfig of the
  // sign-up test takes.
  EXPECT_TRUE(env["TOLV_TESTING_API_HOST"].starts_with("127.0.0.1:"));
  EXPECT_EQ(env.count("TOLV_TESTING_IDENTITY_CLIENT_KEY"), 1u);
  // The mask keeps only the nine permission bits; 0700 leaves the folder, which holds the sign-in
  // input, to its owner.
  EXPECT_EQ(static_cast<int>(stdfs::status(dir).permissions()) & 0777, 0700);

  // The account file is the input of a sign-in.
  e2e::Runner r;
  r.SetEnvs(env);
  auto in = r.Run({"identity", "sign-in"}, testsupport::ReadFile(d.File("account")), 30s);
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  EXPECT_NE(in.out.find("Welcome!"), std::string::npos) << in.out;
  auto who = r.Run({"identity", "whoami"}, "", 30s);
  EXPECT_EQ(who.exit_code, 0) << who.err;
  // rfind with position 0 can match only at the start, so this is a prefix check and later lines
  // of the output are free to vary.
  EXPECT_EQ(who.out.rfind("Email:       demo@corvalen.example\n", 0), 0u) << who.out;

  // One server per folder: a second one leaves the first alone.
  e2e::Runner second(FakePlatform());
  // This runner starts fake_platform itself, on the folder still in use. Exit code 3 sets this
  // case apart from bad arguments, which end with 2.
  auto again = second.Run({"--state-dir", dir}, "", 20s);
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_NE(again.err.find("another fake_platform serves"), std::string::npos) << again.err;
  EXPECT_EQ(testsupport::ReadFile(d.File("pid")), std::to_string(d.pid()) + "\n");
  EXPECT_EQ(r.Run({"identity", "whoami"}, "", 30s).exit_code, 0);

  ASSERT_EQ(kill(d.pid(), SIGTERM), 0);
  // Exited reaps the child, and only then does status() hold its exit code. It also keeps Daemon's
  // destructor from signalling a pid that is no longer its child.
  ASSERT_TRUE(d.Exited(20s));
  EXPECT_EQ(d.status(), 0);
  // WaitServing takes the mere existence of the pid file as its sign, so a file left behind would
  // make it succeed for the next server before that one is up. The log stays and is read below.
  EXPECT_FALSE(stdfs::exists(d.File("pid")));
  EXPECT_FALSE(stdfs::exists(d.File("env")));
  EXPECT_NE(testsupport::ReadFile(d.File("log")).find("stopping: SIGTERM\n"), std::string::npos);
  // Stopped, the folder takes a new server.
  Daemon next(dir);
  EXPECT_TRUE(next.WaitServing());
  EXPECT_NE(next.Env()["TOLV_TESTING_SERVER_URL"], "");
}

TEST(LocalPlatformTest, StopsByItselfWhenIdle) {
  e2e::TempDir tmp;
  // 0.01 minutes is 0.6 seconds. WaitServing looks every 50 ms, about a dozen times in that span,
  // so it sees the pid file before the server stops and removes it.
  Daemon d(tmp.path() + "/state", {"--idle-minutes", "0.01"});
  ASSERT_TRUE(d.WaitServing());
  ASSERT_TRUE(d.Exited(30s));
  EXPECT_EQ(d.status(), 0);
  EXPECT_FALSE(stdfs::exists(d.File("pid")));
  EXPECT_NE(testsupport::ReadFile(d.File("log")).find("stopping: no request for 0.01 minutes\n"),
            std::string::npos);
}

TEST(LocalPlatformTest, BadArgumentsEndWithTwo) {
  // The first row names its type because a range-for over a braced list needs one element to take
  // the type from; the rows in plain braces then convert to it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--idle-minutes", "5"},
                                               {"--state-dir"},
                                               {"--state-dir", "x", "--idle-minutes", "-1"},
                                               {"--state-dir", "x", "--idle-minutes", "soon"},
                                               {"--bind", "0.0.0.0"},
                                               {"--fault", "hang@storage"},
                                               {"--fault", "stall@"}}) {
    e2e::Runner r(FakePlatform());
    auto res = r.Run(args, "", 20s);
    EXPECT_EQ(res.exit_code, 2) << args[0];
    EXPECT_NE(res.err.find("usage: fake_platform"), std::string::npos);
  }
}

// Sign-up, activation by the code in the log and sign-in go through the
// test build; the token it keeps is the one the API takes.
TEST(LocalPlatformTest, TheTokenOfASignUpReachesThePlatformsState) {
  e2e::TempDir tmp;
  Daemon d(tmp.path() + "/state");
  ASSERT_TRUE(d.WaitServing());
  auto env = d.Env();
  e2e::Runner r;
  r.SetEnvs(env);
  // The input ends after the repeated password, so the command fails when it wants the code. The
  // account exists by then, as the code in the log shows.
  auto up = r.Run({"identity", "sign-up"}, "Ida\nJay\nida@example.com\npw1\npw1\n", 30s);
  EXPECT_EQ(up.exit_code, 1) << up.out << up.err;  // no code in the input
  const std::string log = testsupport::ReadFile(d.File("log"));
  const std::string mark = "activation code for ida@example.com: ";
  size_t at = log.find(mark);
  ASSERT_NE(at, std::string::npos) << log;
  // The code is the six characters right after the mark. The check above must come first, since
  // adding to npos would wrap around to a wrong position.
  const std::string code = log.substr(at + mark.size(), 6);
  auto in = r.Run({"identity", "sign-in", "-e", "ida@example.com"}, "pw1\n" + code + "\n", 30s);
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  const std::string token = TokenIn(r.home());
  ASSERT_FALSE(token.empty());

  io::StringWriter dump;
  auto transport = std::make_shared<runtime::Transport>(
      runtime::TransportConfig{env.at("TOLV_TESTING_API_HOST"), "/", {"http"}}, dump);
  auto client = ops::New(transport);
  // Gives each call its own parameters in a named variable, as the client takes them by pointer.
  auto params = [] {
    ops::RetrieveEnvironmentsParams p;
    p.Context = context::Background();
    return p;
  };
  // An unknown token gets the typed error.
  auto p = params();
  // One more character makes a token that was never issued, so the refusal shows that the platform
  // compares the whole token.
  auto refused = client->RetrieveEnvironments(&p, runtime::BearerToken(token + "0"));
  ASSERT_FALSE(refused.ok());
  auto* denied = refused.error().As<ops::RetrieveEnvironmentsDefault>();
  ASSERT_NE(denied, nullptr) << refused.error().message();
  EXPECT_EQ(denied->Code(), 401);
  EXPECT_EQ(denied->Payload.Code, 401);
  EXPECT_EQ(denied->Payload.Message, "unauthorized");

  auto auth = runtime::BearerToken(token);
  ops::RetrieveDatacentersParams racks_params;
  racks_params.Context = context::Background();
  auto racks = client->RetrieveDatacenters(&racks_params, auth);
  // A failure here must still be a typed reply other than 401, which shows that the token was
  // taken. 501 skips the rest of the test; any other code fails it.
  if (!racks.ok()) {
    auto* other = racks.error().As<ops::RetrieveDatacentersDefault>();
    ASSERT_NE(other, nullptr) << racks.error().message();
    EXPECT_NE(other->Code(), 401);
    if (other->Code() == 501) GTEST_SKIP() << "the platform's state keeps no racks yet";
    FAIL() << racks.error().message();
  }
  std::string rack;
  for (const auto& h : racks->Payload) {
    // Entries may be null. With several READY racks the last one wins, and any of them will do for
    // the new environment.
    if (h && h->Status == "READY") rack = h->Name;
  }
  ASSERT_FALSE(rack.empty()) << "no READY rack among " << racks->Payload.size();

  ops::CreateEnvironmentParams create;
  create.Context = context::Background();
  // The caller picks the ID, so the reply and the later listing can be compared with a known
  // value.
  create.ID = "3f1c2b9e-5d4a-4c7b-9e8f-0a1b2c3d4e5f";
  ostrel::models::NewEnvironment body;
  body.DatacenterName = rack;
  body.Name = "e2e-staging";
  create.Environment = body;
  auto created = client->CreateEnvironment(&create, auth);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(created->Payload.ID, create.ID);
  EXPECT_EQ(created->Payload.Name, "e2e-staging");

  auto list_params = params();
  auto list = client->RetrieveEnvironments(&list_params, auth);
  ASSERT_TRUE(list.ok()) << list.error().message();
  bool found = false;
  for (const auto& e : list->Payload) {
    // All three fields must match in one entry; once found, later entries cannot reset it.
    found =
        found || (e && e->ID == create.ID && e->Name == "e2e-staging" && e->DatacenterName == rack);
  }
  EXPECT_TRUE(found);
}

// A fault named on the command line strikes every connection to its place.
TEST(LocalPlatformTest, AFaultGivenByFlagStrikesItsPlace) {
  e2e::TempDir tmp;
  Daemon d(tmp.path() + "/state", {"--fault", "cut-reply@retrieveEnvironments:0"});
  ASSERT_TRUE(d.WaitServing());
  EXPECT_NE(
      testsupport::ReadFile(d.File("log")).find("striking cut-reply@retrieveEnvironments:0\n"),
      std::string::npos);
  e2e::Runner r;
  r.SetEnvs(d.Env());
  // This platform never issued the token, so the reply is a 401. Its status still reaches the
  // client and the body is what breaks off, hence both in the expected error.
  r.SetEnv("CORVALEN_TOKEN", "any");
  // Two runs, because a fault used up by the first connection would let the second reply through
  // whole.
  for (int i = 0; i < 2; ++i) {
    auto res = r.Run({"environments", "list"}, "", 30s);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_NE(res.err.find("Error: cannot read the reply of retrieveEnvironments (status 401): "
                           "unexpected EOF\n"),
              std::string::npos)
        << res.err;
  }
}

}  // namespace

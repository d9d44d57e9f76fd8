// The Windows build as a user meets it, run under wine against the same
// loopback fakes as the Linux end-to-end tests: help, version, sign-in with
// piped input, whoami, sign-out, an update check that installs a signed
// image, a deploy, services run with pipes and on a console, and the
// prompts and pickers on a console. Skipped
// unless TOLV_WINDOWS_EXE names the Windows test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/runner.h"
#include "tests/fake/certs.h"
#include "tests/fake/downloads/download_site.h"
#include "tests/fake/downloads/signing_key.h"
#include "tests/fake/identity/identity_service.h"
#include "tests/fake/server.h"
#include "tests/fake/services_seed.h"
#include "tests/fake/standalone.h"
#include "tests/pty/pty_driver.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

std::string WindowsExe() {
  const char* exe = std::getenv("TOLV_WINDOWS_EXE");
  return exe != nullptr ? exe : "";
}

// One wine prefix for the whole run (creating one takes seconds), in a
// temporary folder of its own: nothing another build or a re-configured
// build folder does can reach it. Its wine server is ended before the
// folder goes.
class WinePrefix : public ::testing::Environment {
 public:
  static std::string Path() { return dir_ ? dir_->path() : ""; }
  void SetUp() override { dir_ = std::make_unique<e2e::TempDir>(); }
  void TearDown() override {
    if (fs::exists(fs::path(Path()) / "drive_c")) {
      e2e::Runner server("/usr/bin/wineserver");
      server.SetEnv("WINEPREFIX", Path());
      server.Run({"-k"}, "", std::chrono::seconds(30));
    }
    dir_.reset();
  }

 private:
  static inline std::unique_ptr<e2e::TempDir> dir_;
};
[[maybe_unused]] auto* const kWinePrefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// Each test points the prefix's user profile folder, the Windows build's
// home, at its runner's temporary home, so every test starts with an
// empty home as on Linux.
class WineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsExe().empty()) GTEST_SKIP() << "TOLV_WINDOWS_EXE is not set";
    prefix_ = WinePrefix::Path();
    exe_ = fs::path(bin_.path()) / "tolv.exe";
    fs::copy_file(WindowsExe(), exe_);
    runner_ = std::make_unique<e2e::Runner>(exe_.string());
    runner_->SetLauncher({"/usr/bin/wine"});
    runner_->SetEnv("WINEPREFIX", prefix_);
    runner_->SetEnv("WINEDEBUG", "-all");
    // No upgrade check unless a test asks for one.
    runner_->SetEnv("TOLV_TESTING_DOWNLOAD_ROOT", "");
    PointProfileAtHome();
  }

  void PointProfileAtHome() {
    if (!fs::exists(fs::path(prefix_) / "drive_c" / "users")) {
      // The first run makes the prefix; its output is wine's own.
      auto first = runner_->Run({"version"}, "", std::chrono::seconds(120));
      ASSERT_FALSE(first.timed_out);
    }
    for (const auto& e : fs::directory_iterator(fs::path(prefix_) / "drive_c" / "users")) {
      if (e.path().filename() == "Public") continue;
      fs::remove_all(e.path());
      fs::create_directory_symlink(runner_->home(), e.path());
      profile_ = e.path();
      return;
    }
    FAIL() << "no user profile in " << prefix_;
  }

  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = runner_->Run(args, input, std::chrono::seconds(90));
    EXPECT_FALSE(res.timed_out) << args.at(0);
    return res;
  }
  fs::path Folder() const { return fs::path(runner_->home()) / ".doran-tix"; }

  // Under a pseudo-terminal of 100 columns and 30 rows, where wine gives
  // the program a console, with the runner's environment; prefix goes
  // before wine (a shell that redirects, say).
  std::unique_ptr<pty::Session> StartOnConsole(const std::vector<std::string>& args,
                                               std::vector<std::string> prefix = {}) {
    pty::Options o;
    o.argv = std::move(prefix);
    o.argv.insert(o.argv.end(), {"/usr/bin/wine", exe_.string()});
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = runner_->Environment("xterm");
    o.cwd = runner_->workdir();
    o.cols = 100;
    o.rows = 30;
    std::string error;
    auto s = pty::Session::Start(o, &error);
    EXPECT_NE(s, nullptr) << error;
    return s;
  }

  // The local platform, with no delay before a build's status changes,
  // accepting token for its account.
  void StartPlatform(const char* token) {
    fake::StandaloneOptions o;
    o.state.status_delay = std::chrono::milliseconds(0);
    platform_ = std::make_unique<fake::StandalonePlatform>(o);
    platform_->identity().AcceptToken(token, fake::StandalonePlatform::kEmail);
  }

  std::string prefix_;
  fs::path profile_;
  e2e::TempDir bin_;
  fs::path exe_;
  std::unique_ptr<e2e::Runner> runner_;
  std::unique_ptr<fake::StandalonePlatform> platform_;
};

TEST_F(WineE2E, HelpAndVersion) {
  auto help = Run({"help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_NE(help.out.find("Usage:"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("identity"), std::string::npos) << help.out;

  auto version = Run({"version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out,
            "Corvalen v0.8.11\nNeed help? Support:\n\tEmail: support@corvalen.example\n");

  auto unknown = Run({"nosuch"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE((unknown.out + unknown.err).find("unknown command \"nosuch\" for \"tolv\""),
            std::string::npos)
      << unknown.out << unknown.err;
}

TEST_F(WineE2E, SignInWhoAmISignOut) {
  fake::IdentityService svc;
  for (const auto& [k, v] : svc.TestingEnv()) runner_->SetEnv(k, v);
  svc.AddAccount({"ann@example.com", "secret", "Ann", "Bee", "usr-ann"});

  auto in = Run({"identity", "sign-in", "--email", "ann@example.com"}, "secret\n");
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  EXPECT_NE(in.out.find("Welcome!\n"), std::string::npos) << in.out;
  EXPECT_EQ(in.out.find("secret"), std::string::npos);
  const std::string token = svc.TokenOf("ann@example.com");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(testsupport::ReadFile(Folder() / "identity"),
            "{\n  \"access_token\": {\n   \"token\": \"" + token + "\"\n  }\n }");

  auto who = Run({"identity", "whoami"});
  ASSERT_EQ(who.exit_code, 0) << who.out << who.err;
  EXPECT_EQ(who.out,
            "Email:       ann@example.com\n"
            "First Name:  Ann\n"
            "Last Name:   Bee\n"
            "ID:          usr-ann\n");

  auto out = Run({"identity", "sign-out"}, "y\n");
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  EXPECT_NE(out.out.find("Bye!\n"), std::string::npos) << out.out;
  EXPECT_EQ(testsupport::ReadFile(Folder() / "identity"), "{\n  \"access_token\": null\n }");

  auto after = Run({"identity", "whoami"});
  EXPECT_EQ(after.exit_code, 1) << after.out;
}

TEST_F(WineE2E, UpdateCheckInstallsTheSignedImage) {
  fake::SigningKey key = fake::SigningKey::Generate();
  fake::DownloadSite site;
  // The newer build is this one with bytes after its end, which a Windows
  // executable carries without harm: the installed file is known to the byte.
  std::string image = testsupport::ReadFile(exe_.string()) + "\nv0.8.12 published\n";
  site.Serve("/cli/windows/amd64/VERSION", "v0.8.12\n");
  site.Serve("/cli/windows/amd64/tolv.exe", image);
  site.Serve("/cli/windows/amd64/tolv.exe.sig", key.Sign(image));
  runner_->SetEnv("TOLV_TESTING_VERSION", "v0.8.11");
  runner_->SetEnv("TOLV_TESTING_DOWNLOAD_ROOT", site.base() + "/cli");
  runner_->SetEnv("TOLV_TESTING_UPGRADE_PUBLIC_KEY", key.public_pem());

  auto res = Run({"version"});
  EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
  static const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )", std::regex::multiline);
  EXPECT_EQ(std::regex_replace(res.err, stamp, ""),
            "[upgrading to tolv v0.8.12]\n"
            "[upgraded to tolv v0.8.12, available on the next command]\n");
  EXPECT_EQ(site.Count("/cli/windows/amd64/tolv.exe"), 1);
  EXPECT_TRUE(testsupport::ReadFile(exe_.string()) == image) << "the image was not installed";
  EXPECT_TRUE(fs::exists(Folder() / "upgrades"));
  // The running executable was moved aside: gone, or left hidden as .old;
  // the install's lock file stays.
  for (const auto& e : fs::directory_iterator(bin_.path())) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "tolv.exe" || name == ".tolv.exe.old" || name == ".tolv.exe.lock") << name;
  }

  // The installed image runs; today's check is recorded, so no request.
  auto next = Run({"help"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(site.Count("/cli/windows/amd64/VERSION"), 1);
}

// With a bundle of its own (SSL_CERT_FILE), only a chain that ends at one
// of the bundle's certificates, byte for byte, is trusted. The version
// check shows which: a trusted server's "v0.8.12" leads to the image's 404.
TEST_F(WineE2E, BundleDecidesWhichServerIsTrusted) {
  const fake::TestCerts& certs = fake::TestCerts::Get();
  std::string bundle = "Z:" + certs.ca_file;
  std::replace(bundle.begin(), bundle.end(), '/', '\\');
  struct Case {
    const char* name;
    fake::KeyPair pair;
    bool trusted;
  } cases[] = {
      {"signed by the bundle's CA", certs.localhost, true},
      {"under a root with the CA's name and serial number", certs.forged_root, false},
      {"self-signed", certs.self_signed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Server server({c.pair.cert_file, c.pair.key_file});
    server.Handle("GET", "/cli/windows/amd64/VERSION",
                  [](const fake::RecordedRequest&) { return fake::Reply::Text(200, "v0.8.12\n"); });
    runner_->SetEnv("SSL_CERT_FILE", bundle);
    runner_->SetEnv("TOLV_TESTING_VERSION", "v0.8.11");
    runner_->SetEnv("TOLV_TESTING_DOWNLOAD_ROOT",
                    "https://localhost:" + std::to_string(server.port()) + "/cli");
    runner_->SetEnv("TOLV_TESTING_UPGRADE_PUBLIC_KEY", fake::SigningKey::Generate().public_pem());
    auto reached = [](const e2e::RunResult& r) {
      return r.err.find(
                 "[upgrade failed v0.8.12: remote distribution download unknown "
                 "http status 404: ") != std::string::npos;
    };
    auto res = Run({"version"});
    EXPECT_EQ(res.exit_code, 0) << res.err;
    if (c.trusted && !reached(res)) {
      // A check that fails is silent and left to the next command. Seen
      // once in a loaded run under wine, with nothing printed: say what
      // the server saw, and give the trusted server that next command.
      std::cerr << "the first check reached nothing; the server saw " << server.Requests().size()
                << " request(s); asking again\n";
      res = Run({"version"});
      EXPECT_EQ(res.exit_code, 0) << res.err;
    }
    EXPECT_EQ(reached(res), c.trusted) << res.err;
    if (!c.trusted) {
      EXPECT_EQ(res.err.find("upgrading"), std::string::npos) << res.err;
    }
  }
}

}  // namespace

namespace {

// A deploy and the logs after it, the Windows build against the local
// platform: the bundle packed and uploaded, the build followed, the lines
// read back.
TEST_F(WineE2E, AnEchoedTokenIsMaskedInTheErrorAndTheDump) {
  const char kEchoed[] = "wine-echoed-token-7d1c";
  StartPlatform(kEchoed);
  for (const auto& [k, v] : platform_->Env()) runner_->SetEnv(k, v);
  runner_->SetEnv("CORVALEN_TOKEN", kEchoed);
  runner_->SetEnv("DEBUG", "1");
  platform_->api().Answer("retrieveEnvironments", [](const fake::APICall& c) {
    const std::string auth = c.request.headers.Get("Authorization");
    return fake::Reply::Json(500, R"({"code":500,"message":"refused )" + auth + R"("})")
        .Header("X-Echo", auth);
  });
  auto res = Run({"environments", "list"});
  EXPECT_EQ(res.exit_code, 1) << res.err;
  EXPECT_EQ((res.out + res.err).find("wine-echoed"), std::string::npos) << res.out << res.err;
  EXPECT_NE(res.err.find("Message:refused Bearer [masked]}"), std::string::npos) << res.err;
  EXPECT_NE(res.err.find("X-Echo: Bearer [masked]"), std::string::npos) << res.err;
  // The dump shows the User-Agent that went out.
  auto calls = platform_->api().Calls("retrieveEnvironments");
  ASSERT_FALSE(calls.empty());
  const std::string agent = calls[0].request.headers.Get("User-Agent");
  EXPECT_FALSE(agent.empty());
  EXPECT_NE(res.err.find("\nUser-Agent: " + agent + "\n"), std::string::npos) << res.err;
}

TEST_F(WineE2E, DeployAndLogsAgainstTheLocalPlatform) {
  fake::StandaloneOptions o;
  o.state.status_delay = std::chrono::milliseconds(300);
  o.state.log_keep_alive = std::chrono::milliseconds(200);
  // The build's first lines come once the deploy follows them.
  o.build_awaits_follow = std::chrono::seconds(10);
  fake::StandalonePlatform platform(o);
  platform.identity().AcceptToken("wine-deploy-token", fake::StandalonePlatform::kEmail);
  for (const auto& [k, v] : platform.Env()) runner_->SetEnv(k, v);
  runner_->SetEnv("CORVALEN_TOKEN", "wine-deploy-token");
  const fs::path work = runner_->workdir();
  std::ofstream(work / "corvalen.json") << R"({"environment":"demo"})";
  std::ofstream(work / "package.json") << R"({"name":"sample"})";
  std::ofstream(work / "index.js") << "console.log('hi')\n";

  auto deployed = Run({"deploy"}, "y\n");
  ASSERT_EQ(deployed.exit_code, 0) << deployed.out << deployed.err;
  EXPECT_NE(deployed.out.find("=> VERSION: v1\n"), std::string::npos) << deployed.out;
  EXPECT_NE(deployed.out.find("=> DEPLOYED\n"), std::string::npos) << deployed.out;
  EXPECT_NE(deployed.out.find("detected a Node.js app (package.json)\n"), std::string::npos)
      << deployed.out;
  EXPECT_NE(deployed.out.find("=> Endpoints\n"), std::string::npos) << deployed.out;
  // The bundle holds the workspace file as the deploy left it, with the
  // stack just recorded, as the Linux build's does.
  std::string bundle;
  for (const auto& r : platform.platform().api().Requests()) {
    if (r.path.starts_with("/storage/")) bundle = r.body;
  }
  ASSERT_FALSE(bundle.empty()) << "no upload";
  const fs::path tgz = fs::path(bin_.path()) / "bundle.tgz", member = fs::path(bin_.path()) / "ws";
  std::ofstream(tgz, std::ios::binary) << bundle;
  ASSERT_EQ(
      std::system(
          ("tar -xzOf '" + tgz.string() + "' corvalen.json > '" + member.string() + "'").c_str()),
      0);
  const std::string recorded = testsupport::ReadFile((work / "corvalen.json").string());
  EXPECT_NE(recorded.find("stacksPaths"), std::string::npos) << recorded;
  EXPECT_EQ(testsupport::ReadFile(member.string()), recorded);

  platform.state().EndLogStreams();
  auto logs = Run({"logs"});
  ASSERT_EQ(logs.exit_code, 0) << logs.out << logs.err;
  EXPECT_NE(logs.out.find("unpacked the source: "), std::string::npos) << logs.out;
  EXPECT_NE(logs.err.find("Stream ended"), std::string::npos) << logs.err;
}

// Answers lost through the local platform's front, on WinHTTP: a create
// that is the first request goes once more and reads back what it made;
// the deployment's creation fails once, saying it may have reached the
// server.
TEST_F(WineE2E, LostAnswersKeepTheResendRule) {
  using fake::Fault;
  StartPlatform("wine-lost-token");
  for (const auto& [k, v] : platform_->Env()) runner_->SetEnv(k, v);
  runner_->SetEnv("CORVALEN_TOKEN", "wine-lost-token");
  const fs::path work = runner_->workdir();
  std::ofstream(work / "corvalen.json") << R"({"environment":"demo"})";
  std::ofstream(work / "package.json") << R"({"name":"sample"})";

  platform_->faults().Set({Fault::Kind::kLoseOneReply, "createEnvironment"});
  auto env = Run({"environments", "create", "first-env", "--rack", "local-rack"});
  EXPECT_EQ(env.exit_code, 0) << env.out << env.err;
  EXPECT_NE(env.out.find("Environment first-env created"), std::string::npos) << env.out;
  EXPECT_EQ(platform_->faults().Struck("createEnvironment"), 1);
  EXPECT_EQ(platform_->api().Calls("createEnvironment").size(), 2u);
  platform_->faults().Clear();

  platform_->faults().Set({Fault::Kind::kLoseOneReply, "createDeployment"});
  auto deploy = Run({"deploy"}, "y\n");
  EXPECT_EQ(deploy.exit_code, 1) << deploy.out << deploy.err;
  EXPECT_NE(deploy.err.find(" (the request may have reached the server, and was not sent again)\n"),
            std::string::npos)
      << deploy.err;
  EXPECT_EQ(platform_->api().Calls("createDeployment").size(), 1u);
}

// services run, the Windows build against the local platform's run
// endpoint on this machine, in the stack the platform was seeded with.
class WineRun : public WineE2E {
 protected:
  static constexpr char kToken[] = "wine-run-token";

  void SetUp() override {
    WineE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartPlatform(kToken);
    auto seeded = fake::SeedServicesStack(*platform_, kToken);
    ASSERT_TRUE(seeded.ok()) << seeded.error().message();
    stack_ = seeded->stack_name;
    for (const auto& [k, v] : platform_->Env()) runner_->SetEnv(k, v);
    runner_->SetEnv("CORVALEN_TOKEN", kToken);
    std::ofstream(fs::path(runner_->workdir()) / "corvalen.json") << R"({"environment":"demo"})";
  }

  std::vector<std::string> RunArgs(const std::vector<std::string>& program) const {
    std::vector<std::string> args = {"services", "run", "-s", stack_, "-n", "web", "--"};
    args.insert(args.end(), program.begin(), program.end());
    return args;
  }

  std::unique_ptr<pty::Session> StartOnTerminal(const std::vector<std::string>& program,
                                                std::vector<std::string> prefix = {}) {
    return StartOnConsole(RunArgs(program), std::move(prefix));
  }

  std::string stack_;
};

// With pipes or a file as standard input there is no console to make raw:
// the program's output and error come through, the end of the input ends
// a shell reading it, and the remote exit code is the process's.
TEST_F(WineRun, WithoutAConsole) {
  const fs::path script = fs::path(bin_.path()) / "script.sh";
  std::ofstream(script) << "echo from script\necho oops >&2\nexit 0\n";
  constexpr char kNoTTY[] =
      "unable to use a TTY - input is not a terminal or the right kind of file\n";
  struct Case {
    const char* name;
    std::vector<std::string> program;
    std::string input;  // through a pipe
    bool from_file;     // the script file instead
    int code;
    std::string out, err_has;
  } cases[] = {
      {"no input", {"echo", "hi"}, "", false, 0, "hi\n", kNoTTY},
      {"exit code 3",
       {"sh", "-c", "echo out; exit 3"},
       "",
       false,
       3,
       "out\n[exit code 3]\n",
       "Error: explicit exit code 3\n"},
      {"a script through a pipe", {"sh"}, "echo piped\n", false, 0, "piped\n", kNoTTY},
      {"a script from a file", {"sh"}, "", true, 0, "from script\n", "oops\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner_->SetStdinFile(c.from_file ? script.string() : "");
    auto res = Run(RunArgs(c.program), c.input);
    EXPECT_EQ(res.exit_code, c.code) << res.out << res.err;
    EXPECT_EQ(res.out, c.out) << res.err;
    EXPECT_NE(res.err.find(c.err_has), std::string::npos) << res.err;
  }
  // The options byte for byte, here of the shell reading a file; no size.
  const auto controls = platform_->RunControls();
  ASSERT_EQ(controls.size(), std::size(cases));
  EXPECT_EQ(
      controls[3],
      R"({"options":{"args":["sh"],"stdErr":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})");
  for (const auto& c : controls) EXPECT_EQ(c.find("RESIZE"), std::string::npos) << c;
}

// Under a pseudo-terminal wine gives the Windows build a console of the
// terminal's size. It goes raw: keys reach the remote program one by one,
// neither echoed nor held for a line, and the program runs under a remote
// terminal of the console's size. (Wine's console reads the size only at
// its start, so a window change cannot be shown here.) Wine leaves the
// interrupt key to the terminal, so Ctrl-C comes as a console control
// event: the guard ends the process with 1.
TEST_F(WineRun, OnAConsole) {
  constexpr char kProgram[] =
      "stty size; stty -echo -icanon min 3; echo ready; x=$(head -c 3); echo \"[$x]\"; exit 4";
  auto s = StartOnTerminal({"sh", "-c", kProgram});
  ASSERT_TRUE(s);
  EXPECT_TRUE(
      s->ExpectScreen("[process started, if you don't see a command prompt, try pressing enter]",
                      std::chrono::seconds(60)));
  EXPECT_TRUE(s->ExpectScreen("30 100"));
  ASSERT_TRUE(s->ExpectScreen("ready"));
  s->Send("abc");
  EXPECT_TRUE(s->ExpectScreen("[abc]"));
  EXPECT_TRUE(s->ExpectScreen("[exit code 4]"));
  EXPECT_EQ(s->Wait(std::chrono::seconds(30)), 4) << s->Output();
  const std::string screen = s->ScreenText();
  EXPECT_EQ(screen.find("abc"), screen.find("[abc]") + 1) << screen;
  EXPECT_NE(screen.find("Error: explicit exit code 4"), std::string::npos) << screen;
  EXPECT_EQ(
      platform_->RunControls().at(0),
      std::string(R"({"options":{"args":["sh","-c",")") +
          R"(stty size; stty -echo -icanon min 3; echo ready; x=$(head -c 3); echo \"[$x]\"; exit 4)"
          R"("],"raw":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})"
          R"({"resize":{"height":30,"width":100},"type":"RESIZE"})");

  auto interrupted = StartOnTerminal({"sh", "-c", "echo ready; sleep 20"});
  ASSERT_TRUE(interrupted);
  ASSERT_TRUE(interrupted->ExpectScreen("ready", std::chrono::seconds(60)));
  interrupted->Send(pty::keys::kCtrlC);
  EXPECT_EQ(interrupted->Wait(std::chrono::seconds(30)), 1) << interrupted->Output();

  // Standard output redirected: still raw, but no size is sent, so the
  // remote terminal keeps the platform's 80 by 24. The note is the
  // program's own line for a file; the remote terminal's lines are as sent.
  const fs::path out = fs::path(bin_.path()) / "out.txt";
  auto redirected = StartOnTerminal({"sh", "-c", "stty size; exit 0"},
                                    {"/bin/sh", "-c", "exec \"$@\" > " + out.string(), "sh"});
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->Wait(std::chrono::seconds(60)), 0) << redirected->Output();
  EXPECT_EQ(testsupport::ReadFile(out.string()),
            "[process started, if you don't see a command prompt, try pressing enter]\n"
            "24 80\r\n");
  EXPECT_EQ(
      platform_->RunControls().at(2),
      R"({"options":{"args":["sh","-c","stty size; exit 0"],"raw":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})");
}

}  // namespace

namespace {

// The rows of a screen that hold what is left of an escape code: the
// escape character itself, a "[" code, or a code's digits and "m" standing
// apart from any word.
std::vector<std::string> StrayFragments(const std::string& screen) {
  static const std::regex code(
      R"(\x1b|\[[0-9;?]+[A-Za-z~]|(^|[^0-9A-Za-z])[0-9;]+m($|[^0-9A-Za-z]))");
  std::vector<std::string> rows;
  std::istringstream lines(screen);
  for (std::string row; std::getline(lines, row);) {
    if (std::regex_search(row, code)) rows.push_back(row);
  }
  return rows;
}

// The rows of a screen that match pattern whole.
std::vector<std::string> RowsMatching(const std::string& screen, const std::string& pattern) {
  const std::regex re(pattern);
  std::vector<std::string> rows;
  std::istringstream lines(screen);
  for (std::string row; std::getline(lines, row);) {
    if (std::regex_match(row, re)) rows.push_back(row);
  }
  return rows;
}

// The width of the first row that begins with prefix; 0 for none.
size_t WidthOfRow(const std::string& screen, const std::string& prefix) {
  std::istringstream lines(screen);
  for (std::string row; std::getline(lines, row);) {
    if (row.starts_with(prefix)) return row.size();
  }
  return 0;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The prompt kit on wine's console, the keys typed on the terminal around
// it: a picker moved with the arrows, a text prompt edited from its
// default, a masked prompt. What the terminal shows at the end is each
// answer's line once, with no frame left over and nothing of an escape
// code.
class WinePrompts : public WineE2E {
 protected:
  static constexpr char kToken[] = "wine-prompt-token";

  void SetUp() override {
    WineE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartPlatform(kToken);
    for (const auto& [k, v] : platform_->Env()) runner_->SetEnv(k, v);
  }

  // Wine sets its terminal raw only once the program first reads the
  // console: keys typed before would meet the terminal's own line editing
  // (a Backspace would never reach the program).
  static void AwaitRawTerminal(pty::Session& s) {
    for (int i = 0; i < 200; ++i) {
      auto mode = s.TerminalMode();
      if (mode && !mode->canonical) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the terminal stayed in line mode";
  }

  // Ends the run and checks the screen it leaves.
  std::string Finish(pty::Session& s, int code = 0) {
    EXPECT_EQ(s.Wait(std::chrono::seconds(60)), code) << s.Output();
    const std::string screen = s.ScreenText();
    EXPECT_EQ(StrayFragments(screen), std::vector<std::string>{}) << screen;
    EXPECT_EQ(CountOf(screen, "Use the arrow keys"), 0u) << screen;
    return screen;
  }
};

TEST_F(WinePrompts, DeployPicksTheEnvironmentWithTheArrowKeys) {
  runner_->SetEnv("CORVALEN_TOKEN", kToken);
  const fs::path work = runner_->workdir();
  std::ofstream(work / "package.json") << R"({"name":"sample"})";
  std::ofstream(work / "index.js") << "console.log('hi')\n";
  auto s = StartOnConsole({"deploy"});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectScreen("[yn]", std::chrono::seconds(90))) << s->Output();
  AwaitRawTerminal(*s);
  s->Send("y");
  s->Send(pty::keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("[New environment]")) << s->Output();
  // Down to demo, up again, down again: a picker that ignored the arrows
  // would choose the new environment.
  for (auto key : {pty::keys::kDown, pty::keys::kUp, pty::keys::kDown}) s->Send(key);
  ASSERT_TRUE(s->ExpectScreen("> demo")) << s->ScreenText();
  s->Send(pty::keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("=> DEPLOYED", std::chrono::seconds(60))) << s->ScreenText();
  const std::string screen = Finish(*s);
  EXPECT_EQ(RowsMatching(screen, "v Environment: demo"),
            std::vector<std::string>{"v Environment: demo"})
      << screen;
  EXPECT_EQ(CountOf(screen, "Environment:"), 1u) << screen;
  // The question stays once, as its answer's line.
  EXPECT_EQ(CountOf(screen, "v You're about to deploy the current directory"), 1u) << screen;
  EXPECT_EQ(CountOf(screen, "You're about"), 1u) << screen;
  // Longer than a row, it wraps at the terminal's width: no code took
  // up a column.
  EXPECT_EQ(WidthOfRow(screen, "v You're about"), 100u) << screen;
  EXPECT_NE(
      testsupport::ReadFile((work / "corvalen.json").string()).find("\"environment\": \"demo\""),
      std::string::npos);
}

TEST_F(WinePrompts, ANameEditedFromItsDefault) {
  runner_->SetEnv("CORVALEN_TOKEN", kToken);
  auto s = StartOnConsole({"environments", "create", "--rack", "local-rack"});
  ASSERT_TRUE(s);
  // The suggestion ends in four digits: they go, and the new ones are
  // typed with a move left and back to the end between them.
  ASSERT_TRUE(s->ExpectScreen("Name:", std::chrono::seconds(90))) << s->Output();
  AwaitRawTerminal(*s);
  for (int i = 0; i < 4; ++i) s->Send(pty::keys::kBackspace);
  s->Send("12");
  s->Send(pty::keys::kLeft);
  s->Send("x");
  s->Send("\x1b[F");  // End
  s->Send("3");
  s->Send(pty::keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("[y/N]")) << s->ScreenText();
  s->Send("y");
  s->Send(pty::keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen(" created")) << s->ScreenText();
  const std::string screen = Finish(*s);
  auto named = RowsMatching(screen, "v Name: [a-z]+-[a-z\xc3\xb1]+-1x23");
  ASSERT_EQ(named.size(), 1u) << screen;
  EXPECT_EQ(CountOf(screen, "Name:"), 1u) << screen;
  EXPECT_EQ(CountOf(screen, "Until you add a custom domain"), 1u) << screen;
  EXPECT_EQ(WidthOfRow(screen, "v Until you add a custom domain"), 100u) << screen;
  const std::string name = named[0].substr(std::string("v Name: ").size());
  EXPECT_NE(screen.find("Environment " + name + " created"), std::string::npos) << screen;
}

TEST_F(WinePrompts, SignInMasksThePassword) {
  auto s = StartOnConsole({"identity", "sign-in"});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectScreen("Email:", std::chrono::seconds(90))) << s->Output();
  AwaitRawTerminal(*s);
  // Refused first: the message shows under the prompt until the text
  // is right.
  const std::string email = fake::StandalonePlatform::kEmail;
  const size_t at = email.find('@');
  s->Send(email.substr(0, at));
  s->Send(pty::keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen(">> required")) << s->ScreenText();
  s->Send(email.substr(at));
  s->Send(pty::keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("Password:")) << s->ScreenText();
  s->Send(fake::StandalonePlatform::kPassword);
  s->Send(pty::keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("Welcome!", std::chrono::seconds(60))) << s->ScreenText();
  const std::string screen = Finish(*s);
  const std::string stars(std::string_view(fake::StandalonePlatform::kPassword).size(), '*');
  EXPECT_EQ(RowsMatching(screen, "v Email: .*"), std::vector<std::string>{"v Email: " + email})
      << screen;
  EXPECT_EQ(CountOf(screen, "required"), 0u) << screen;
  EXPECT_EQ(RowsMatching(screen, "v Password: \\*+"),
            std::vector<std::string>{"v Password: " + stars})
      << screen;
  EXPECT_EQ(CountOf(screen, "Password:"), 1u) << screen;
  EXPECT_EQ(s->Output().find(fake::StandalonePlatform::kPassword), std::string::npos);
}

// The rows of a picker on the screen, those under its help line: their
// text, and the looks of their cells alone (the "{...}" marks of
// Screen::StyledRow in turn, the text left out).
struct PickerRows {
  std::vector<std::string> text, looks;
};

PickerRows RowsOf(const pty::Screen& screen) {
  PickerRows rows;
  static const std::regex mark(R"(\{[0-9;]*\})");
  const std::string all = screen.Text();
  const int count = static_cast<int>(std::count(all.begin(), all.end(), '\n')) + 1;
  bool in_list = false;
  for (int r = 0; r < count; ++r) {
    const std::string text = screen.Row(r);
    if (in_list && text.empty()) break;
    if (in_list) {
      const std::string styled = screen.StyledRow(r);
      std::string looks;
      for (std::sregex_iterator m(styled.begin(), styled.end(), mark), end; m != end; ++m) {
        looks += m->str();
      }
      rows.text.push_back(text);
      rows.looks.push_back(looks);
    }
    if (text.starts_with("Use the arrow keys")) in_list = true;
  }
  return rows;
}

// Pickers whose rows differ only in colour, the row under the cursor blue
// (red for the Size row's price), on wine's console, which takes no escape
// codes: the colours reach the terminal as the console's attributes, so
// the screen changes on Down, attributes included, and Enter chooses the
// row that carries the look of the row under the cursor.
class WinePickers : public WinePrompts {
 protected:
  void SetUp() override {
    WinePrompts::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    runner_->SetEnv("CORVALEN_TOKEN", kToken);
  }

  // Waits until the screen satisfies done.
  static bool Await(pty::Session& s, const std::function<bool(const pty::Screen&)>& done) {
    for (int i = 0; i < 400; ++i) {
      if (done(s.screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Once label's picker is up with two rows or more: the first row's look
  // is not the second's; Down swaps their looks and nothing else (and Up,
  // when back is set, swaps them back). Enter then chooses the row with
  // the first's look; its text is returned.
  std::string Pick(pty::Session& s, const std::string& label, bool back = false) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(s.ExpectScreen("? " + label + ":", std::chrono::seconds(90))) << s.Output();
    AwaitRawTerminal(s);
    // Drawn in several console calls, which wine passes on in pieces: the
    // frame is taken once it stood still for a while.
    PickerRows first, last;
    int still = 0;
    EXPECT_TRUE(Await(s, [&](const pty::Screen& screen) {
      PickerRows now = RowsOf(screen);
      still = now.text == last.text && now.looks == last.looks ? still + 1 : 0;
      last = now;
      first = now;
      return still >= 6 && first.text.size() >= 2 && first.looks[0] != first.looks[1];
    })) << s.screen().StyledText();
    if (first.text.size() < 2) return "";
    const std::string shown = s.screen().StyledText();
    auto swapped = [&](size_t active) {
      return [&first, active](const pty::Screen& screen) {
        PickerRows now = RowsOf(screen);
        if (now.text != first.text) return false;
        for (size_t i = 0; i < now.looks.size(); ++i) {
          const size_t like = i == active ? 0 : i == 0 ? active : i;
          if (now.looks[i] != first.looks[like]) return false;
        }
        return true;
      };
    };
    s.Send(pty::keys::kDown);
    EXPECT_TRUE(Await(s, swapped(1))) << shown << "\n--- after Down:\n" << s.screen().StyledText();
    EXPECT_NE(s.screen().StyledText(), shown);
    if (back) {
      s.Send(pty::keys::kUp);
      EXPECT_TRUE(Await(s, swapped(0))) << s.screen().StyledText();
    }
    s.Send(pty::keys::kEnter);
    return first.text[back ? 0 : 1];
  }
};

TEST_F(WinePickers, Quickstart) {
  // The download's temporary folder, in the profile that is the home.
  fs::create_directories(fs::path(runner_->home()) / "Temp");
  auto s = StartOnConsole({"deploy", "-e", "demo"});
  ASSERT_TRUE(s);
  // Down to the Go template and back: the local platform builds Node.js.
  EXPECT_EQ(Pick(*s, "Quickstart", /*back=*/true), "Node.js Express API");
  ASSERT_TRUE(s->ExpectScreen("v Quickstart: Node.js Express API")) << s->ScreenText();
  ASSERT_TRUE(s->ExpectScreen("=> DEPLOYED", std::chrono::seconds(90))) << s->ScreenText();
  Finish(*s);
  EXPECT_TRUE(fs::exists(fs::path(runner_->workdir()) / "package.json"));
}

TEST_F(WinePickers, Vendor) {
  auto s = StartOnConsole({"providers", "create", "picked"});
  ASSERT_TRUE(s);
  EXPECT_EQ(Pick(*s, "Vendor"), "[aws] Amazon Web Services");
  ASSERT_TRUE(s->ExpectScreen("v Vendor: Amazon Web Services")) << s->ScreenText();
  ASSERT_TRUE(s->ExpectScreen("Access Key ID:")) << s->ScreenText();
  s->Send("k");
  s->Send(pty::keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("Secret Access Key:")) << s->ScreenText();
  s->Send("s");
  s->Send(pty::keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("Provider account picked created", std::chrono::seconds(60)))
      << s->ScreenText();
  Finish(*s);
}

TEST_F(WinePickers, RegionAndSize) {
  auto s = StartOnConsole({"racks", "create", "--provider", "local"});
  ASSERT_TRUE(s);
  const std::string region = Pick(*s, "Region");
  ASSERT_TRUE(s->ExpectScreen("v Region: " + region)) << s->ScreenText();
  ASSERT_TRUE(s->ExpectScreen("Name:")) << s->ScreenText();
  s->Send(pty::keys::kEnter);
  // Every Size row starts with the select icon; its second word is the
  // size's name, the chosen line's value.
  const std::string size = Pick(*s, "Size");
  std::istringstream words(size);
  std::string icon, category, name;
  words >> icon >> category >> name;
  EXPECT_EQ(icon, ">") << size;
  ASSERT_TRUE(s->ExpectScreen("v Size: " + name)) << s->ScreenText();
  ASSERT_TRUE(s->ExpectScreen("=> READY", std::chrono::seconds(90))) << s->ScreenText();
  Finish(*s);
  const std::string body = platform_->api().Calls("createDatacenter").at(0).request.body;
  EXPECT_NE(body.find("\"region\":\"" + region.substr(0, region.find(':')) + "\""),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("\"size\":\"" + name + "\""), std::string::npos) << body;
}

// Ctrl-C, which wine hands the program as a console control event, ends
// a picker as a terminal's key does: the frame goes, the error and the
// usage follow, exit 1.
TEST_F(WinePickers, CtrlCEndsThePickerAsOnATerminal) {
  auto s = StartOnConsole({"providers", "create", "gone"});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectScreen("[aws] Amazon Web Services", std::chrono::seconds(90)))
      << s->Output();
  AwaitRawTerminal(*s);
  s->Send(pty::keys::kCtrlC);
  ASSERT_TRUE(s->ExpectScreen("Error: ^C", std::chrono::seconds(30))) << s->ScreenText();
  const std::string screen = Finish(*s, 1);
  EXPECT_NE(screen.find("Usage:\n  tolv providers create"), std::string::npos) << screen;
  EXPECT_EQ(CountOf(screen, "[do] DigitalOcean"), 0u) << screen;
  EXPECT_EQ(CountOf(screen, "[aws] Amazon Web Services"), 0u) << screen;
}

}  // namespace

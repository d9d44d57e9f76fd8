// The Windows build as a user meets it, run under wine against the same
// loopback fakes as the Linux end-to-end tests: help, version, sign-in with
// piped input, whoami, sign-out, and an update check that installs a signed
// image. Skipped unless TOLV_WINDOWS_EXE names the Windows test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/e2e/runner.h"
#include "tests/fake/certs.h"
#include "tests/fake/downloads/download_site.h"
#include "tests/fake/downloads/signing_key.h"
#include "tests/fake/identity/identity_service.h"
#include "tests/fake/server.h"
#include "tests/fake/services_seed.h"
#include "tests/fake/standalone.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

std::string WindowsExe() {
  const char* exe = std::getenv("TOLV_WINDOWS_EXE");
  return exe != nullptr ? exe : "";
}

// One wine prefix for the whole run (creating one takes seconds). Its user
// profile folder, the Windows build's home, is pointed at each runner's
// temporary home, so every test starts with an empty home as on Linux.
class WineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsExe().empty()) GTEST_SKIP() << "TOLV_WINDOWS_EXE is not set";
    prefix_ = e2e::BuildDir() + "/wine-smoke-prefix";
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

  std::string prefix_;
  fs::path profile_;
  e2e::TempDir bin_;
  fs::path exe_;
  std::unique_ptr<e2e::Runner> runner_;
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
  // The running executable was moved aside: gone, or left hidden as .old.
  for (const auto& e : fs::directory_iterator(bin_.path())) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "tolv.exe" || name == ".tolv.exe.old") << name;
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
    auto res = Run({"version"});
    EXPECT_EQ(res.exit_code, 0) << res.err;
    bool reached = res.err.find(
                       "[upgrade failed v0.8.12: remote distribution download unknown "
                       "http status 404: ") != std::string::npos;
    EXPECT_EQ(reached, c.trusted) << res.err;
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
TEST_F(WineE2E, DeployAndLogsAgainstTheLocalPlatform) {
  fake::StandaloneOptions o;
  o.state.status_delay = std::chrono::milliseconds(300);
  o.state.log_keep_alive = std::chrono::milliseconds(200);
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

  platform.state().EndLogStreams();
  auto logs = Run({"logs"});
  ASSERT_EQ(logs.exit_code, 0) << logs.out << logs.err;
  EXPECT_NE(logs.out.find("unpacked the source: "), std::string::npos) << logs.out;
  EXPECT_NE(logs.err.find("Stream ended"), std::string::npos) << logs.err;
}

// services run, the Windows build against the local platform's run
// endpoint on this machine. With pipes or a file as standard input there is
// no console to make raw: the program's output and error come through, the
// end of the input ends a shell reading it, and the remote exit code is the
// process's.
TEST_F(WineE2E, ServicesRunAgainstTheLocalPlatform) {
  fake::StandaloneOptions o;
  o.state.status_delay = std::chrono::milliseconds(0);
  fake::StandalonePlatform platform(o);
  platform.identity().AcceptToken("wine-run-token", fake::StandalonePlatform::kEmail);
  auto seeded = fake::SeedServicesStack(platform, "wine-run-token");
  ASSERT_TRUE(seeded.ok()) << seeded.error().message();
  for (const auto& [k, v] : platform.Env()) runner_->SetEnv(k, v);
  runner_->SetEnv("CORVALEN_TOKEN", "wine-run-token");
  const fs::path work = runner_->workdir();
  std::ofstream(work / "corvalen.json") << R"({"environment":"demo"})";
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
    std::vector<std::string> args = {"services", "run", "-s", seeded->stack_name,
                                     "-n",       "web", "--"};
    args.insert(args.end(), c.program.begin(), c.program.end());
    auto res = Run(args, c.input);
    EXPECT_EQ(res.exit_code, c.code) << res.out << res.err;
    EXPECT_EQ(res.out, c.out) << res.err;
    EXPECT_NE(res.err.find(c.err_has), std::string::npos) << res.err;
  }
}

}  // namespace

// The root command as the user meets it: help, unknown words, the refused
// version flag, the upgrade hooks (seen through the test build's markers)
// and the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/runner.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

const char kScheduled[] = "[testing] upgrade check scheduled\n";
const char kAwaited[] = "[testing] upgrade check awaited\n";

e2e::RunResult RunTolv(const std::vector<std::string>& args) {
  e2e::Runner r;
  r.SetEnv("TOLV_TESTING_HOOK_MARKERS", "1");
  return r.Run(args);
}

TEST(RootE2E, HelpAndHooks) {
  auto bare = RunTolv({});
  auto help_cmd = RunTolv({"help"});
  auto help_flag = RunTolv({"--help"});
  for (const auto* res : {&bare, &help_cmd, &help_flag}) {
    ASSERT_FALSE(res->timed_out);
    EXPECT_EQ(res->exit_code, 0) << res->err;
    EXPECT_EQ(res->out.substr(0, 13), "Corvalen CLI ");
  }
  EXPECT_EQ(bare.out, help_flag.out);
  EXPECT_EQ(help_cmd.out, help_flag.out);
  // Both hooks run for the root alone and for the help command, in order;
  // never for the help flag.
  EXPECT_EQ(bare.err, std::string(kScheduled) + kAwaited);
  EXPECT_EQ(help_cmd.err, std::string(kScheduled) + kAwaited);
  EXPECT_EQ(help_flag.err, "");
  EXPECT_EQ(help_flag.out.find("generate-docs"), std::string::npos);
}

TEST(RootE2E, UnknownWordAndVersionFlagAreRefused) {
  for (const auto& args : {std::vector<std::string>{"nosuch"}, {"--", "nosuch"}}) {
    auto nosuch = RunTolv(args);
    EXPECT_EQ(nosuch.exit_code, 1);
    EXPECT_EQ(nosuch.out, "");
    EXPECT_EQ(nosuch.err,
              "Error: unknown command \"nosuch\" for \"tolv\"\nRun 'tolv --help' for usage.\n");
  }

  auto version = RunTolv({"--version"});
  EXPECT_EQ(version.exit_code, 1);
  EXPECT_EQ(version.out, "");
  EXPECT_EQ(version.err.substr(0, 38), "Error: unknown flag: --version\nUsage:\n");
  EXPECT_EQ(version.err.find("[testing]"), std::string::npos);
}

TEST(RootE2E, ReleaseBuildHasNoMarkers) {
  e2e::Runner r(e2e::BuildDir() + "/tolv");
  r.SetEnv("TOLV_TESTING_HOOK_MARKERS", "1");
  auto res = r.Run({});
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(res.err, "");
}

TEST(GenerateDocsE2E, WritesPagesIntoTheOutputFolder) {
  e2e::Runner r;
  r.SetEnv("TOLV_TESTING_HOOK_MARKERS", "1");
  fs::create_directory(fs::path(r.workdir()) / "site");
  auto res = r.Run({"generate-docs", "-o", "site"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, "");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(r.workdir()) / "site")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // A page for every command but the hidden one, each group's own first.
  for (const char* want :
       {"tolv.md", "tolv_identity.md", "tolv_identity_sign-in.md", "tolv_version.md"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  }
  for (const auto& n : names) EXPECT_EQ(n.find("generate-docs"), std::string::npos) << n;
  std::string page = testsupport::ReadFile(fs::path(r.workdir()) / "site" / "tolv.md");
  const std::string head =
      "---\ntitle: \"Corvalen CLI: tolv\"\ncommandTitle: \"tolv\"\nlayout: cli\n---\n## tolv\n";
  EXPECT_EQ(page.substr(0, head.size()), head);
  EXPECT_EQ(page.find("generate-docs"), std::string::npos);
  // The hooks ran around a successful run.
  EXPECT_NE(res.err.find(kAwaited), std::string::npos);
}

TEST(GenerateDocsE2E, MissingFolderEndsWithOne) {
  e2e::Runner r;
  r.SetEnv("TOLV_TESTING_HOOK_MARKERS", "1");
  auto res = r.Run({"generate-docs"});  // the default folder "temp" does not exist
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "");
  // Sub-command pages come first: the first group's first command, both
  // in name order.
  const std::string tail = "open temp/tolv_certificates_delete.md: no such file or directory\n";
  ASSERT_GE(res.err.size(), tail.size());
  EXPECT_EQ(res.err.substr(res.err.size() - tail.size()), tail);
  // Logged with the date and time prefix, and the process ended without the
  // post-run hook.
  EXPECT_EQ(res.err.find(kAwaited), std::string::npos);
  EXPECT_EQ(res.err.find("Error:"), std::string::npos);

  fs::create_directory(fs::path(r.workdir()) / "temp");
  auto ok = r.Run({"generate-docs"});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_TRUE(fs::exists(fs::path(r.workdir()) / "temp" / "tolv.md"));
}

}  // namespace

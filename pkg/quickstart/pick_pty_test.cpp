// Picking a template under a real terminal, then installing it from a
// fake code-hosting site; an interrupted pick downloads nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/fs.h"
#include "tests/fake/server.h"
#include "tests/fake/templates.h"
#include "tests/pty/pty_driver.h"
#include "tests/support/temp_dir.h"

namespace quickstart {
namespace {

namespace keys = pty::keys;
namespace sfs = std::filesystem;

struct PickRun {
  fake::Server site;
  testsupport::TempDir tmp;
  std::unique_ptr<pty::Session> session;

  PickRun() {
    const std::string base = fake::ServeQuickstarts(site);
    sfs::create_directory(tmp.path() + "/temp");
    pty::Options o;
    o.argv = {PICK_PTY_CHILD, tmp.path() + "/work", tmp.path() + "/temp"};
    o.env = {"TERM=xterm", "PATH=/usr/bin:/bin", "TOLV_TESTING_QUICKSTART_ROOT=" + base};
    std::string error;
    session = pty::Session::Start(o, &error);
    EXPECT_NE(session, nullptr) << error;
  }
};

TEST(PickPtyTest, ChosenTemplateIsConfirmedAndInstalled) {
  PickRun r;
  auto& s = *r.session;
  ASSERT_TRUE(s.ExpectScreen("Node.js Express API"));
  ASSERT_TRUE(s.ExpectScreen("Go API"));
  s.Send(std::string(keys::kDown) + std::string(keys::kEnter));
  ASSERT_TRUE(s.Expect("INSTALLED:go-api-quickstart|"));
  EXPECT_NE(s.ScreenText().find("v Quickstart: Go API"), std::string::npos) << s.ScreenText();
  EXPECT_NE(s.ScreenText().find("extracting " + r.tmp.path() + "/work/go.mod"), std::string::npos)
      << s.ScreenText();
  EXPECT_EQ(s.Wait(), 0);
  const auto& files = fake::QuickstartFiles().at("go-api-quickstart");
  for (const auto& [path, content] : files) {
    EXPECT_EQ(*fs::ReadFile(r.tmp.path() + "/work/" + path), content) << path;
  }
  EXPECT_TRUE(sfs::is_empty(r.tmp.path() + "/temp"));
}

TEST(PickPtyTest, InterruptReturnsTheSelectsErrorAndDownloadsNothing) {
  PickRun r;
  auto& s = *r.session;
  ASSERT_TRUE(s.ExpectScreen("Node.js Express API"));
  s.Send(keys::kCtrlC);
  ASSERT_TRUE(s.Expect("ERROR:^C|"));
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_TRUE(r.site.Requests().empty());
  EXPECT_FALSE(sfs::exists(r.tmp.path() + "/work"));
}

}  // namespace
}  // namespace quickstart

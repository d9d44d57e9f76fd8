// Picking a template under a real terminal, then installing it from a
// fake code-hosting site; an interrupted pick downloads nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/fs/fs.h"
#include "tests/fake/server.h"
#include "tests/fake/templates.h"
#include "tests/pty/pty_driver.h"
#include "tests/support/temp_dir.h"

namespace quickstart {
namespace {

namespace keys = pty::keys;
namespace sfs = std::filesystem;

// A fake site, a scratch folder and the child program running under a pseudo-terminal. Members are
// destroyed in reverse order, so the session goes before the folder and the site it uses.
struct PickRun {
  fake::Server site;
  testsupport::TempDir tmp;
  std::unique_ptr<pty::Session> session;

  // serve sets the site up and returns the root of its templates.
  explicit PickRun(std::function<std::string(fake::Server&)> serve = [](fake::Server& s) {
    return fake::ServeQuickstarts(s);
  }) {
    const std::string base = serve(site);
    // Only the temporary folder is made here. "work" is left to the installation, so its absence
    // shows that nothing was unpacked.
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
  // The first row is active at the start, so one Down reaches Go API and Enter takes it.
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
  // The child prints a failed pick and exits with 0, so this text and status show that Pick
  // returned instead of the process being ended.
  ASSERT_TRUE(s.Expect("ERROR:^C|"));
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_TRUE(r.site.Requests().empty());
  EXPECT_FALSE(sfs::exists(r.tmp.path() + "/work"));
}

// Ctrl-C while the archive is still coming ends the program, and the part
// downloaded so far goes with it.
TEST(PickPtyTest, InterruptDuringTheDownloadRemovesThePart) {
  auto gate = std::make_shared<fake::Gate>();
  PickRun r([gate](fake::Server& site) {
    site.Handle("GET", "/quickstarts/node-express-api-quickstart/archive/master.zip",
                [gate](const fake::RecordedRequest&) {
                  fake::Reply reply = fake::Reply::Text(200, "", "application/zip");
                  // The reply sends 4096 bytes and then holds at the gate, so the download cannot
                  // finish before Ctrl-C is sent.
                  reply.Chunk(std::string(4096, 'P')).WaitFor(gate);
                  return reply;
                });
    return site.URL() + "/quickstarts";
  });
  auto& s = *r.session;
  ASSERT_TRUE(s.ExpectScreen("Node.js Express API"));
  s.Send(keys::kEnter);
  const std::string temp = r.tmp.path() + "/temp";
  // Waits at most 400 times 25 ms, about 10 seconds. DownloadTemp makes its file and sets its
  // signal guard before it sends the request, so once a request is recorded the removal is in
  // place.
  for (int i = 0; i < 400 && (r.site.Requests().empty() || sfs::is_empty(temp)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_FALSE(sfs::is_empty(temp)) << "the download never started";
  s.Send(keys::kCtrlC);
  // The child's own exits use 0 and 2, so 1 shows that the interrupt ended it.
  EXPECT_EQ(s.Wait(), 1);
  // The gate opens only after the child is gone, so the rest of the body plays no part in the
  // removal.
  gate->Open();
  EXPECT_TRUE(sfs::is_empty(temp));
}

}  // namespace
}  // namespace quickstart

#include "ravolt/replace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/fs/fs.h"
#include "tests/support/temp_dir.h"

namespace {

class ReplaceTest : public ::testing::Test {
 protected:
  // The replacement that moves the executable aside first, as on Windows.
  static ravolt::FileOps TwoMoves() {
    auto ops = ravolt::FileOps::System();
    ops.in_place = false;
    return ops;
  }

  void SetUp() override {
    dir_ = tmp_.path();
    exe_ = dir_ + "/tolv";
    ASSERT_FALSE(fs::WriteFile(exe_, "old image", 0755));
  }

  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testsupport::TempDir tmp_;
  std::string dir_, exe_;
};

TEST_F(ReplaceTest, NewImageStandsAndNothingElseIsLeft) {
  ASSERT_FALSE(fs::WriteFile(dir_ + "/.tolv.old", "stale", 0644));
  ASSERT_FALSE(ravolt::ReplaceExecutable(exe_, "new image"));
  EXPECT_EQ(*fs::ReadFile(exe_), "new image");
#ifndef _WIN32
  EXPECT_EQ(*fs::Mode(exe_), 0755);
#endif
  EXPECT_EQ(Names(), std::vector<std::string>{"tolv"});
}

TEST_F(ReplaceTest, FailedSecondMoveRestoresTheOldExecutable) {
  auto ops = TwoMoves();
  auto real_rename = ops.rename;
  ops.rename = [&](const std::string& from, const std::string& to) -> errors::Error {
    if (from.ends_with(".new")) return errors::New("rename refused");
    return real_rename(from, to);
  };
  auto err = ravolt::ReplaceExecutable(exe_, "new image", ops);
  EXPECT_EQ(err.message(), "rename refused");
  EXPECT_FALSE(err.Is<ravolt::RollbackError>());
  EXPECT_EQ(*fs::ReadFile(exe_), "old image");
  EXPECT_EQ(Names(), std::vector<std::string>{"tolv"});  // the written new file too
}

TEST_F(ReplaceTest, FailedRollbackKeepsBothFailuresWithTheFirstText) {
  auto ops = TwoMoves();
  auto real_rename = ops.rename;
  ops.rename = [&](const std::string& from, const std::string& to) -> errors::Error {
    if (from.ends_with(".new")) return errors::New("rename refused");
    if (from.ends_with(".old")) return errors::New("restore refused");
    return real_rename(from, to);
  };
  auto err = ravolt::ReplaceExecutable(exe_, "new image", ops);
  ASSERT_TRUE(err.Is<ravolt::RollbackError>());
  EXPECT_EQ(err.message(), "rename refused");
  EXPECT_EQ(err.As<ravolt::RollbackError>()->rollback().message(), "restore refused");
}

TEST_F(ReplaceTest, FailedFirstMoveLeavesTheExecutableAndNoNewFile) {
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place);
    auto ops = ravolt::FileOps::System();
    ops.in_place = in_place;
    ops.rename = [](const std::string&, const std::string&) { return errors::New("busy"); };
    EXPECT_EQ(ravolt::ReplaceExecutable(exe_, "new image", ops).message(), "busy");
    EXPECT_EQ(*fs::ReadFile(exe_), "old image");
    EXPECT_EQ(Names(), std::vector<std::string>{"tolv"});
  }
}

TEST_F(ReplaceTest, FailedWriteTouchesNothing) {
  auto ops = ravolt::FileOps::System();
  ops.write_new = [](const std::string&, std::string_view, int) {
    return errors::New("disk full");
  };
  EXPECT_EQ(ravolt::ReplaceExecutable(exe_, "new image", ops).message(), "disk full");
  EXPECT_EQ(*fs::ReadFile(exe_), "old image");
}

// Something planted at the new file's name beside the executable: a link
// is taken away, not written through, and the upgrade goes on; what cannot
// be taken away makes the upgrade fail with nothing changed.
TEST_F(ReplaceTest, PlantedNewFileIsNeverFollowed) {
  std::string planted = dir_ + "/.tolv.new", victim = dir_ + "/victim";
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool installs;
  } cases[] = {
#ifndef _WIN32
      // Links need a privilege on Windows.
      {"link to a file", [&] { std::filesystem::create_symlink(victim, planted); }, true},
      {"dangling link", [&] { std::filesystem::create_symlink(dir_ + "/made", planted); }, true},
#endif
      {"stale file", [&] { ASSERT_FALSE(fs::WriteFile(planted, "half an ima", 0644)); }, true},
      {"folder with a file",
       [&] {
         std::filesystem::create_directory(planted);
         ASSERT_FALSE(fs::WriteFile(planted + "/x", "", 0644));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(fs::WriteFile(exe_, "old image", 0755));
    ASSERT_FALSE(fs::WriteFile(victim, "victim", 0600));
    c.plant();
    auto err = ravolt::ReplaceExecutable(exe_, "new image");
    EXPECT_EQ(static_cast<bool>(err), !c.installs) << err.message();
    EXPECT_EQ(*fs::ReadFile(exe_), c.installs ? "new image" : "old image");
    EXPECT_EQ(*fs::ReadFile(victim), "victim");
#ifndef _WIN32
    EXPECT_EQ(*fs::Mode(victim), 0600);
#endif
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/made"));
    if (c.installs) {
#ifndef _WIN32
      EXPECT_EQ(*fs::Mode(exe_), 0755);
#endif
      EXPECT_EQ(Names(), (std::vector<std::string>{"tolv", "victim"}));
    }
    std::filesystem::remove_all(planted);
  }
}

TEST_F(ReplaceTest, OldFileThatCannotBeRemovedIsHidden) {
  auto ops = TwoMoves();
  auto real_remove = ops.remove;
  std::string hidden;
  ops.remove = [&](const std::string& p) -> errors::Error {
    if (p.ends_with(".old") && std::filesystem::exists(p)) return errors::New("in use");
    return real_remove(p);
  };
  ops.hide = [&](const std::string& p) -> errors::Error {
    hidden = p;
    return {};
  };
  ASSERT_FALSE(ravolt::ReplaceExecutable(exe_, "new image", ops));
  EXPECT_EQ(hidden, fs::Join(dir_, ".tolv.old"));
  EXPECT_EQ(*fs::ReadFile(exe_), "new image");
}

}  // namespace

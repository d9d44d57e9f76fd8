/*
 * Runs ReplaceExecutable on small text files in a temporary folder and checks the contents, modes
 * and names left there. Failures are made by taking FileOps::System() and overwriting single
 * operations, while the others still act on the real disk. Where a test needs a given route it
 * sets in_place by hand, so the two-move route is covered on systems that would not choose it. The
 * planted-file and lock tests put something beside the executable first and check that it is
 * refused or cleared.
 */
#include "ravolt/replace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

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

  // Injected renames use this to tell the move of the new image, whose number is not known
  // beforehand, from the moves of the old file.
  static bool IsNewImage(const std::string& path) {
    return ravolt::IsNewImageName("tolv", fs::Base(path));
  }
  // What stands after any replacement: the executable and its lock file.
  static std::vector<std::string> Kept() { return {".tolv.lock", "tolv"}; }

  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  testsupport::TempDir tmp_;
  std::string dir_, exe_;
};

TEST_F(ReplaceTest, NewImageStandsAndNothingElseIsLeft) {
  // A stale old file must go on either route: after the single rename, or before the executable is
  // moved aside.
  ASSERT_FALSE(fs::WriteFile(dir_ + "/.tolv.old", "stale", 0644));
  ASSERT_FALSE(ravolt::ReplaceExecutable(exe_, "new image"));
  EXPECT_EQ(*fs::ReadFile(exe_), "new image");
#ifndef _WIN32
  EXPECT_EQ(*fs::Mode(exe_), 0755);
#endif
  EXPECT_EQ(Names(), Kept());
}

// With the second move refused, the old file travels from exe to .tolv.old and back, and both of
// those renames really happen.
TEST_F(ReplaceTest, FailedSecondMoveRestoresTheOldExecutable) {
  auto ops = TwoMoves();
  auto real_rename = ops.rename;
  ops.rename = [&](const std::string& from, const std::string& to) -> errors::Error {
    if (IsNewImage(from)) return errors::New("rename refused");
    return real_rename(from, to);
  };
  auto err = ravolt::ReplaceExecutable(exe_, "new image", ops);
  EXPECT_EQ(err.message(), "rename refused");
  // The rollback worked, so the plain rename failure comes back, not one wrapped in RollbackError.
  EXPECT_FALSE(err.Is<ravolt::RollbackError>());
  EXPECT_EQ(*fs::ReadFile(exe_), "old image");
  EXPECT_EQ(Names(), Kept());  // the written new file too
}

TEST_F(ReplaceTest, FailedRollbackKeepsBothFailuresWithTheFirstText) {
  auto ops = TwoMoves();
  auto real_rename = ops.rename;
  ops.rename = [&](const std::string& from, const std::string& to) -> errors::Error {
    if (IsNewImage(from)) return errors::New("rename refused");
    // The first move has to succeed for there to be anything to restore; only the way back from
    // .tolv.old is refused.
    if (from.ends_with(".old")) return errors::New("restore refused");
    return real_rename(from, to);
  };
  auto err = ravolt::ReplaceExecutable(exe_, "new image", ops);
  ASSERT_TRUE(err.Is<ravolt::RollbackError>());
  EXPECT_EQ(err.message(), "rename refused");
  EXPECT_EQ(err.As<ravolt::RollbackError>()->rollback().message(), "restore refused");
}

// Every rename fails here, so on the single-move route the new image is not placed, and on the
// other the executable never leaves its name. Both routes must remove the new image they had
// written.
TEST_F(ReplaceTest, FailedFirstMoveLeavesTheExecutableAndNoNewFile) {
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place);
    auto ops = ravolt::FileOps::System();
    ops.in_place = in_place;
    ops.rename = [](const std::string&, const std::string&) { return errors::New("busy"); };
    EXPECT_EQ(ravolt::ReplaceExecutable(exe_, "new image", ops).message(), "busy");
    EXPECT_EQ(*fs::ReadFile(exe_), "old image");
    EXPECT_EQ(Names(), Kept());
  }
}

TEST_F(ReplaceTest, FailedWriteTouchesNothing) {
  auto ops = ravolt::FileOps::System();
  ops.write_new = [](const std::string&, std::string_view, std::string_view,
                     int) -> errors::Result<std::string> { return errors::New("disk full"); };
  EXPECT_EQ(ravolt::ReplaceExecutable(exe_, "new image", ops).message(), "disk full");
  EXPECT_EQ(*fs::ReadFile(exe_), "old image");
}

// Something planted beside the executable. At the lock's name: a link is
// never followed (nor made), and whatever is not a plain file makes the
// upgrade fail with nothing changed. At a new image's name, as a killed
// install leaves it: taken away (a link itself, never what it points at).
TEST_F(ReplaceTest, PlantedFilesAreNeverFollowed) {
  std::string lock = dir_ + "/.tolv.lock", leftover = dir_ + "/.tolv.new-4242";
  std::string victim = dir_ + "/victim";
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool installs;
  } cases[] = {
#ifndef _WIN32
      // Links need a privilege on Windows.
      {"link to a file at the lock", [&] { std::filesystem::create_symlink(victim, lock); }, false},
      {"dangling link at the lock", [&] { std::filesystem::create_symlink(dir_ + "/made", lock); },
       false},
      {"link to a file at a new image's name",
       [&] { std::filesystem::create_symlink(victim, leftover); }, true},
      // Opening one for reading would wait for a writer.
      {"named pipe at the lock", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, false},
#endif
      {"folder at the lock", [&] { std::filesystem::create_directory(lock); }, false},
      {"earlier lock file", [&] { ASSERT_FALSE(fs::WriteFile(lock, "", 0644)); }, true},
      {"half an image at a new image's name",
       [&] { ASSERT_FALSE(fs::WriteFile(leftover, "half an ima", 0755)); }, true},
  };
  // The cases share one folder, so the executable and the victim are written afresh each round; an
  // install that went through has left "new image" behind.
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
    // Creating the lock through the dangling link would have made this file.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/made"));
    if (c.installs) {
#ifndef _WIN32
      EXPECT_EQ(*fs::Mode(exe_), 0755);
#endif
      EXPECT_EQ(Names(), (std::vector<std::string>{".tolv.lock", "tolv", "victim"}));
    } else {
      // Something odd at the lock's name is an error of its own, not a sign that another install
      // is running.
      EXPECT_FALSE(err.Is<ravolt::InstallBusyError>());
    }
    // remove_all takes a link itself away, not its target, so the victim stays for the next round.
    std::filesystem::remove_all(lock);
    std::filesystem::remove_all(leftover);
  }
}

// A held lock: nothing is written, moved or removed, and the refusal says
// why, so the caller can tell it from a failed install.
TEST_F(ReplaceTest, HeldLockSkipsTheInstall) {
  ASSERT_FALSE(fs::WriteFile(dir_ + "/.tolv.new-77", "killed install's", 0755));
  // The lock is held by this same process, and a second attempt on the same path must still find
  // it taken.
  auto held = fs::TryLockFile(ravolt::LockPath(exe_));
  ASSERT_TRUE(held.ok() && *held) << held.error().message();
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place);
    auto ops = ravolt::FileOps::System();
    ops.in_place = in_place;
    auto err = ravolt::ReplaceExecutable(exe_, "new image", ops);
    EXPECT_TRUE(err.Is<ravolt::InstallBusyError>()) << err.message();
    EXPECT_EQ(*fs::ReadFile(exe_), "old image");
    EXPECT_EQ(Names(), (std::vector<std::string>{".tolv.lock", ".tolv.new-77", "tolv"}));
  }
  // Letting go of the lock lets the next install through, and that one clears the leftover
  // .tolv.new-77.
  held->reset();
  ASSERT_FALSE(ravolt::ReplaceExecutable(exe_, "new image"));
  EXPECT_EQ(Names(), Kept());
}

// Only a new image's own names count as leftovers.
TEST(NewImageNameTest, Names) {
  struct Case {
    const char* entry;
    bool is;
  } cases[] = {
      {".tolv.new-123", true},  {".tolv.new-", false},      {".tolv.new", false},
      {".tolv.new-12a", false}, {".tolv.old", false},       {".tolv.lock", false},
      {".tolvx.new-1", false},  {".tolv.new-1.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ravolt::IsNewImageName("tolv", c.entry), c.is) << c.entry;
}

TEST_F(ReplaceTest, OldFileThatCannotBeRemovedIsHidden) {
  auto ops = TwoMoves();
  auto real_remove = ops.remove;
  std::string hidden;
  ops.remove = [&](const std::string& p) -> errors::Error {
    // Refuses only while the old file exists: the removal before the first move finds none and
    // goes through, the one after the second move fails and leads to hide.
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

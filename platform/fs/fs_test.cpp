#include "platform/fs/fs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/e2e/runner.h"

namespace {

// Folders made here are removed with everything in them.
struct TempFolder {
  e2e::TempDir dir;
  const std::string& path = dir.path();
};

TEST(FsTest, PathParts) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
  } cases[] = {
      {"/a/b/tolv", "/a/b", "tolv"}, {"tolv", ".", "tolv"},
      {"/tolv", "/", "tolv"},        {"a//b", "a", "b"},
      {"/a/b/", "/a/b", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::Dir(c.path), c.dir) << c.path;
    EXPECT_EQ(fs::Base(c.path), c.base) << c.path;
  }
  EXPECT_EQ(fs::Join("/a", "b"), "/a/b");
  EXPECT_EQ(fs::Join("/a/", "b"), "/a/b");
}

TEST(FsTest, AtomicWriteReplacesWholeFileWithExactModeAndLeavesNoTemporary) {
  TempFolder t;
  std::string p = t.path + "/upgrades";
  ASSERT_FALSE(fs::WriteFile(p, "old content that is longer", 0644));
  umask(077);
  ASSERT_FALSE(fs::WriteFileAtomic(p, "new", 0600));
  umask(022);
  EXPECT_EQ(*fs::ReadFile(p), "new");
  EXPECT_EQ(*fs::Mode(p), 0600);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(t.path)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(FsTest, WriteFileSetsModeEvenUnderUmaskAndOnExistingFile) {
  TempFolder t;
  std::string p = t.path + "/.tolv.new";
  ASSERT_FALSE(fs::WriteFile(p, "x", 0600));
  umask(077);
  ASSERT_FALSE(fs::WriteFile(p, "image", 0755));
  umask(022);
  EXPECT_EQ(*fs::Mode(p), 0755);
  EXPECT_EQ(*fs::ReadFile(p), "image");
}

TEST(FsTest, FailuresNameThePath) {
  TempFolder t;
  std::string missing = t.path + "/no/such/file";
  auto r = fs::ReadFile(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find(missing), std::string::npos);
  EXPECT_TRUE(fs::WriteFileAtomic(missing, "x", 0600));
  EXPECT_TRUE(fs::Rename(missing, t.path + "/b"));
  EXPECT_TRUE(fs::Remove(missing));
}

TEST(FsTest, MkdirAllMakesParentsAndAcceptsExisting) {
  TempFolder t;
  std::string d = t.path + "/a/b/c";
  ASSERT_FALSE(fs::MkdirAll(d, 0700));
  EXPECT_EQ(*fs::Mode(d), 0700);
  EXPECT_FALSE(fs::MkdirAll(d, 0700));
  ASSERT_FALSE(fs::WriteFile(t.path + "/f", "", 0600));
  EXPECT_TRUE(fs::MkdirAll(t.path + "/f", 0700));
}

TEST(FsTest, ExecutableIsThisTestProgram) {
  auto exe = fs::Executable();
  ASSERT_TRUE(exe.ok()) << exe.error().message();
  EXPECT_EQ(fs::Base(*exe), "fs_test");
}

}  // namespace

#include "platform/fs/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/fs/stat.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

// Folders made here are removed with everything in them.
struct TempFolder {
  testsupport::TempDir dir;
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

// Where the folder takes a temporary file, the fallback writes nothing in
// place: the file is a new one, whole, with the mode given.
TEST(FsTest, AtomicOrInPlaceReplacesTheFileWhereTheFolderAllows) {
  TempFolder t;
  std::string p = t.path + "/corvalen.json";
  ASSERT_FALSE(fs::WriteFile(p, "old content that is longer", 0640));
  struct stat before {};
  ASSERT_EQ(::stat(p.c_str(), &before), 0);
  // Held open, the old file's inode cannot be reused for the new one.
  int held = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_FALSE(fs::WriteFileAtomicOrInPlace(p, "new", 0640));
  struct stat after {};
  ASSERT_EQ(::stat(p.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(*fs::ReadFile(p), "new");
  EXPECT_EQ(*fs::Mode(p), 0640);
  char was[3] = {};
  EXPECT_EQ(::read(held, was, sizeof was), 3);
  EXPECT_EQ(std::string(was, 3), "old");
  ::close(held);
  // No file yet: made as WriteFileAtomic makes it.
  std::string fresh = t.path + "/new.json";
  ASSERT_FALSE(fs::WriteFileAtomicOrInPlace(fresh, "{}", 0644));
  EXPECT_EQ(*fs::Mode(fresh), 0644);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(FsTest, UmaskedAtomicWriteTakesTheUmaskAndReplacesALinkNotItsTarget) {
  TempFolder t;
  const std::string target = t.path + "/target", p = t.path + "/ssh.sh";
  ASSERT_FALSE(fs::WriteFile(target, "kept", 0644));
  ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
  for (const auto& [mask, want] : {std::pair{022, 0755}, {027, 0750}, {077, 0700}}) {
    umask(static_cast<mode_t>(mask));
    ASSERT_FALSE(fs::WriteFileAtomicUmasked(p, "#!/bin/sh\n", 0755));
    umask(022);
    EXPECT_EQ(*fs::Mode(p), want) << mask;
  }
  EXPECT_EQ(*fs::ReadFile(p), "#!/bin/sh\n");
  EXPECT_EQ(*fs::ReadFile(target), "kept");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(t.path)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);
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

TEST(FsTest, FinalTargetFollowsEachLinkFromItsOwnFolder) {
  TempFolder t;
  namespace stdfs = std::filesystem;
  const std::string& d = t.path;
  stdfs::create_directories(d + "/real/sub");
  stdfs::create_directory_symlink("real/sub", d + "/alias");
  // ".." from the link's real folder, not from the name it was reached by.
  stdfs::create_symlink("../t", d + "/alias/up");
  stdfs::create_symlink(d + "/alias/up", d + "/abs");
  stdfs::create_symlink("loop-b", d + "/loop-a");
  stdfs::create_symlink("loop-a", d + "/loop-b");
  ASSERT_FALSE(fs::WriteFile(d + "/plain", "x", 0644));

  EXPECT_EQ(*fs::FinalTarget(d + "/plain"), d + "/plain");
  EXPECT_EQ(*fs::FinalTarget(d + "/none"), d + "/none");
  for (const char* link : {"/alias/up", "/abs"}) {
    SCOPED_TRACE(link);
    auto got = fs::FinalTarget(d + link);
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(stdfs::is_symlink(*got));
    ASSERT_FALSE(fs::WriteFile(*got, link, 0644));
    EXPECT_EQ(testsupport::ReadFile(d + "/real/t"), link);
  }
  auto loop = fs::FinalTarget(d + "/loop-a");
  ASSERT_FALSE(loop.ok());
  EXPECT_NE(loop.error().message().find("loop-a"), std::string::npos) << loop.error().message();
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

// Runs only as the child of the test below: waits (at most 30 s) until
// its own file has been replaced, then says where it is.
TEST(ExecutableChild, SaysWhereItIs) {
  const char* go = ::getenv("TOLV_TEST_EXECUTABLE_GO");
  if (go == nullptr) GTEST_SKIP() << "runs only as the child of ExecutableReplacedTest";
  ASSERT_FALSE(fs::WriteFile(std::string(go) + ".started", "", 0644));
  for (int i = 0; i < 3000 && !fs::Exists(go); ++i) ::usleep(10000);
  auto exe = fs::Executable();
  ASSERT_TRUE(exe.ok());
  std::printf("%s\n", exe->c_str());
}

// A program whose file another one replaced (an upgrade in another
// process) still runs from its old path, and that path is its executable.
TEST(ExecutableReplacedTest, PathStaysTheSame) {
  testsupport::TempDir t;
  const std::string exe = t.path() + "/prog", go = t.path() + "/go";
  std::filesystem::copy_file(*fs::Executable(), exe);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::setenv("TOLV_TEST_EXECUTABLE_GO", go.c_str(), 1);
    ::execl(exe.c_str(), exe.c_str(), "--gtest_filter=ExecutableChild.*", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  for (int i = 0; i < 3000 && !fs::Exists(go + ".started"); ++i) ::usleep(10000);
  ASSERT_FALSE(fs::WriteFile(t.path() + "/new", "new image", 0755));
  ASSERT_FALSE(fs::Rename(t.path() + "/new", exe));
  ASSERT_FALSE(fs::WriteFile(go, "", 0644));
  // The child gives up by itself after 30 s, so this read ends.
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("\n" + exe + "\n"), std::string::npos) << text;
}

// What ReadRegularFile gives, as one line: the content or "error: ...".
std::string Outcome(const std::string& path, int64_t max) {
  auto r = fs::ReadRegularFile(path, max);
  if (r.ok()) return *r;
  std::string kind = fs::IsRefusedFile(r.error()) ? "refused"
                     : fs::IsNotExist(r.error())  ? "missing"
                                                  : "error";
  return kind + ": " + r.error().message();
}

TEST(FsTest, ReadRegularFileRefusesWhatCouldHangOrNeverEnd) {
  TempFolder t;
  const std::string p = t.path + "/";
  testsupport::MakeFifo(p + "fifo");
  std::filesystem::create_symlink("/dev/zero", p + "zero");
  std::filesystem::create_symlink("fifo", p + "to-fifo");
  ASSERT_FALSE(fs::WriteFile(p + "small", "state", 0600));
  std::filesystem::create_symlink("small", p + "to-small");
  ASSERT_FALSE(fs::WriteFile(p + "full", std::string(64, 'x'), 0600));
  ASSERT_FALSE(fs::WriteFile(p + "over", std::string(65, 'x'), 0600));
  std::filesystem::create_directory(p + "dir");
  struct Case {
    std::string name, want;
  } cases[] = {
      // Opening a pipe without a writer, or reading /dev/zero, would never
      // return; each case runs in a child that is stopped if it hangs.
      {"fifo", "refused: " + p + "fifo is not a regular file"},
      {"to-fifo", "refused: " + p + "to-fifo is not a regular file"},
      {"zero", "refused: " + p + "zero is not a regular file"},
      {"over", "refused: " + p + "over is larger than 64 bytes"},
      {"small", "state"},
      {"to-small", "state"},  // links are followed
      {"full", std::string(64, 'x')},
      {"dir", "error: read " + p + "dir: is a directory"},
      {"missing", "missing: open " + p + "missing: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto got = testsupport::InChild([&] { return Outcome(p + c.name, 64); });
    if (!got) {
      ADD_FAILURE() << c.name << ": the read hung or died";
      continue;
    }
    EXPECT_EQ(*got, c.want) << c.name;
  }
  // The limit's text follows its size.
  ASSERT_FALSE(fs::WriteFile(p + "big", std::string((16 << 10) + 1, 'x'), 0600));
  EXPECT_EQ(Outcome(p + "big", 16 << 10), "refused: " + p + "big is larger than 16 KiB");
  EXPECT_EQ(Outcome(p + "big", 16 << 20).size(), (16u << 10) + 1);
}

// Only the path itself, and only a regular file: its metadata comes with
// it and its bytes read as usual; anything else fails at once.
TEST(FsTest, OpenRegularOpensOnlyARegularFileItself) {
  TempFolder t;
  const std::string p = t.path + "/";
  ASSERT_FALSE(fs::WriteFile(p + "small", "state", 0640));
  std::filesystem::create_symlink("small", p + "to-small");
  testsupport::MakeFifo(p + "fifo");
  std::filesystem::create_directory(p + "dir");
  fs::FileInfo info;
  auto f = fs::OpenRegular(p + "small", &info);
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(info.type, fs::FileType::kRegular);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.perm, 0640u);
  auto all = io::ReadAll(**f);
  ASSERT_TRUE(all.ok()) << all.error().message();
  EXPECT_EQ(*all, "state");
  for (const char* name : {"fifo", "dir"}) {
    auto g = fs::OpenRegular(p + name);
    ASSERT_FALSE(g.ok()) << name;
    EXPECT_EQ(g.error().message(), "open " + p + name + ": not a regular file");
  }
  EXPECT_FALSE(fs::OpenRegular(p + "to-small").ok());
}

TEST(FsTest, OpenLimitedStopsAFileThatGrowsPastTheLimit) {
  TempFolder t;
  const std::string p = t.path + "/growing";
  ASSERT_FALSE(fs::WriteFile(p, "1234", 0600));
  auto f = fs::OpenLimited(p, 8);
  ASSERT_TRUE(f.ok()) << f.error().message();
  ASSERT_FALSE(fs::WriteFile(p, "123456789", 0600));  // same file, now longer
  auto all = io::ReadAll(**f);
  ASSERT_FALSE(all.ok());
  EXPECT_TRUE(fs::IsRefusedFile(all.error()));
  EXPECT_EQ(all.error().message(), p + " is larger than 8 bytes");
}

// Makes name in dir with a modification time age_sec ago (not following a
// link).
void Age(const std::string& path, int age_sec) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - age_sec;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(FsTest, AtomicWriteRemovesStaleTemporariesOfItsOwnFileOnly) {
  TempFolder t;
  TempFolder elsewhere;
  const std::string d = t.path + "/";
  const int kOld = 3600;
  auto file = [&](const std::string& name, int age) {
    ASSERT_FALSE(fs::WriteFile(d + name, "left", 0600));
    Age(d + name, age);
  };
  file(".upgrades.tmp-Ab12Cd", kOld);   // removed
  file(".upgrades.tmp-fresh1", 0);      // a save that may still be running
  file(".identity.tmp-Ab12Cd", kOld);   // another file's
  file(".upgrades.tmp-Ab12Cd7", kOld);  // not what mkstemp makes
  file(".upgrades.tmp-Ab.2Cd", kOld);
  file("upgrades.tmp-Ab12Cd", kOld);
  file("notes", kOld);
  // A link is removed as a link; its target stays.
  ASSERT_FALSE(fs::WriteFile(elsewhere.path + "/target", "keep", 0600));
  std::filesystem::create_symlink(elsewhere.path + "/target", d + ".upgrades.tmp-Link00");
  Age(d + ".upgrades.tmp-Link00", kOld);
  // A folder of that name is not a temporary file.
  std::filesystem::create_directory(d + ".upgrades.tmp-Dir000");
  Age(d + ".upgrades.tmp-Dir000", kOld);

  ASSERT_FALSE(fs::WriteFileAtomic(d + "upgrades", "new", 0600));

  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(t.path)) {
    left.push_back(e.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".identity.tmp-Ab12Cd", ".upgrades.tmp-Ab.2Cd",
                                            ".upgrades.tmp-Ab12Cd7", ".upgrades.tmp-Dir000",
                                            ".upgrades.tmp-fresh1", "notes", "upgrades",
                                            "upgrades.tmp-Ab12Cd"}));
  EXPECT_EQ(testsupport::ReadFile(elsewhere.path + "/target"), "keep");
  EXPECT_EQ(testsupport::ReadFile(d + "upgrades"), "new");
}

TEST(FsTest, OwnerIsTheUserOrTheAdministrator) {
  TempFolder t;
  const std::string p = t.path + "/corvalen.json";
  ASSERT_FALSE(fs::WriteFile(p, "{}", 0644));
  EXPECT_EQ(*fs::OwnedByUserOrAdmin(p), true);
  EXPECT_FALSE(fs::OwnedByUserOrAdmin(t.path + "/missing").ok());
  if (!testsupport::IsAdministrator()) GTEST_SKIP() << "handing a file to another user needs root";
  testsupport::SetOwner(p, 12345);
  EXPECT_EQ(*fs::OwnedByUserOrAdmin(p), false);
  // The entry itself counts, not what a link points at.
  std::filesystem::create_symlink(p, t.path + "/link");
  EXPECT_EQ(*fs::OwnedByUserOrAdmin(t.path + "/link"), true);
}

}  // namespace

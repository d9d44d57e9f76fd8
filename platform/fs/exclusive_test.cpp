/*
 * Exercises the creation of new files on the real file system, with a temporary folder for each
 * test. The tests put files, links or folders at the target path, then check both the refusal and
 * that nothing behind the path changed. The umask, the file-size limit and the signal handler
 * belong to the whole process, so they are put back right after the call and before its result is
 * asserted; a failed assertion then can't leave them changed for later tests.
 */
#include "platform/fs/exclusive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/fs/fs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace sfs = std::filesystem;

// Sorted because a directory iterator gives no fixed order.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : sfs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteNewFileTest, NewFileGetsExactlyTheModeWhateverTheUmask) {
  testsupport::TempDir t;
  std::string p = t.path() + "/.tolv.new";
  // This mask would cut 0755 down to 0700 at creation, so the full mode below shows that the bits
  // are set explicitly afterwards.
  mode_t before = ::umask(077);
  auto err = fs::WriteNewFile(p, "image", 0755);
  ::umask(before);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(*fs::ReadFile(p), "image");
  EXPECT_EQ(*fs::Mode(p), 0755);
}

// Whatever is already at the path stays as it was, and what a link points
// at is never written.
TEST(WriteNewFileTest, AnythingAtThePathIsLeftAlone) {
  testsupport::TempDir t;
  std::string p = t.path() + "/.tolv.new";
  std::string victim = t.path() + "/victim";
  // The plant functions capture by reference and run inside the loop, once per round, when the
  // path is free again.
  struct Case {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"file", [&] { ASSERT_FALSE(fs::WriteFile(p, "earlier", 0600)); }},
      {"link to a file", [&] { sfs::create_symlink(victim, p); }},
      {"dangling link", [&] { sfs::create_symlink(t.path() + "/nowhere", p); }},
      {"folder", [&] { sfs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(fs::WriteFile(victim, "victim", 0640));
    c.plant();
    auto err = fs::WriteNewFile(p, "image", 0755);
    ASSERT_TRUE(err);
    // The "open" prefix shows that the refusal came at creation, before any byte could be written.
    EXPECT_TRUE(err.message().starts_with("open " + p + ": ")) << err.message();
    EXPECT_EQ(*fs::ReadFile(victim), "victim");
    EXPECT_EQ(*fs::Mode(victim), 0640);
    // Creating through the dangling link would have made this file.
    EXPECT_FALSE(sfs::exists(t.path() + "/nowhere"));
    // symlink_status looks at the entry itself, so a link to a regular file does not count here
    // and just the "file" case is compared.
    if (sfs::is_regular_file(sfs::symlink_status(p))) {
      EXPECT_EQ(*fs::ReadFile(p), "earlier");
    }
    // Removes a link and not its target, which frees the path for the next case.
    sfs::remove(p);
  }
}

// A write that stops part way (here at the file-size limit) takes the
// partial file away with it.
TEST(WriteNewFileTest, FailedWriteLeavesNoFile) {
  testsupport::TempDir t;
  std::string p = t.path() + "/.tolv.new";
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Lowers the soft limit alone: an ordinary process could not raise a lowered hard limit again.
  small.rlim_cur = 4096;
  // Going over the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets
  // write fail with an error: 4096 of the 10000 bytes fit, and the next write is refused.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto err = fs::WriteNewFile(p, std::string(10000, 'x'), 0755);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("write " + p + ": ")) << err.message();
  EXPECT_TRUE(Names(t.path()).empty());
}

// CreateNewFile refuses whatever is at the path, as WriteNewFile does, and
// the umask reduces the bits it is given.
TEST(CreateNewFileTest, RefusesAnythingThereAndKeepsTheUmask) {
  testsupport::TempDir t;
  const std::string p = t.path() + "/new";
  const std::string victim = t.path() + "/victim";
  ASSERT_FALSE(fs::WriteFile(victim, "victim", 0640));
  for (auto plant : std::vector<std::function<void()>>{
           [&] { ASSERT_FALSE(fs::WriteFile(p, "earlier", 0600)); },
           [&] { sfs::create_symlink(victim, p); },
           [&] { sfs::create_symlink(t.path() + "/nowhere", p); },
       }) {
    plant();
    auto file = fs::CreateNewFile(p, 0644);
    ASSERT_FALSE(file.ok());
    EXPECT_TRUE(file.error().message().starts_with("open " + p + ": ")) << file.error().message();
    EXPECT_EQ(*fs::ReadFile(victim), "victim");
    EXPECT_FALSE(sfs::exists(t.path() + "/nowhere"));
    sfs::remove(p);
  }

  // 0777 without the bits of 027 is 0750, and the leading 4 in the requested mode, the set-user-id
  // bit, must vanish too.
  mode_t before = ::umask(027);
  auto file = fs::CreateNewFile(p, 04777);
  ::umask(before);
  ASSERT_TRUE(file.ok()) << file.error().message();
  ASSERT_FALSE((*file)->Write("ab"));
  ASSERT_FALSE((*file)->Write("cd"));
  ASSERT_FALSE((*file)->Close());
  EXPECT_EQ(*fs::ReadFile(p), "abcd");
  EXPECT_EQ(*fs::Mode(p), 0750);  // no set-id bit either
  // A write after Close has to report an error.
  EXPECT_TRUE((*file)->Write("x"));
}

TEST(CreateTempTest, OwnerOnlyNamesFromThePattern) {
  testsupport::TempDir t;
  // With no mask in force, the 0600 checked below can come only from CreateTemp itself.
  mode_t before = ::umask(0);
  auto a = fs::CreateTemp(t.path(), "go-api-quickstart-*.tar.gz");
  auto b = fs::CreateTemp(t.path(), "go-api-quickstart-*.tar.gz");
  auto c = fs::CreateTemp(t.path(), "plain");
  ::umask(before);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_NE((*a)->path(), (*b)->path());
  // Pointers are used because the unique_ptr inside a Result can't be copied into the list.
  for (const auto* f : {&*a, &*b}) {
    const std::string name = fs::Base((*f)->path());
    EXPECT_TRUE(name.starts_with("go-api-quickstart-") && name.ends_with(".tar.gz")) << name;
    // Cuts out the random part: "go-api-quickstart-" has 18 characters and ".tar.gz" has 7.
    const std::string number = name.substr(18, name.size() - 18 - 7);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_EQ(*fs::Mode((*f)->path()), 0600);
  }
  EXPECT_TRUE(fs::Base((*c)->path()).starts_with("plain"));
  // Three calls leave exactly three entries, so no helper file stays behind.
  EXPECT_EQ(Names(t.path()).size(), 3u);

  auto missing = fs::CreateTemp(t.path() + "/nowhere", "x-*");
  EXPECT_FALSE(missing.ok());
}

}  // namespace

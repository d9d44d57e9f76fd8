/*
 * Checks FolderFiles on real temporary folders: what a read gives when there is no file, what a
 * write leaves behind, and which files are refused. Missing files and directories read as empty,
 * while pipes, devices and oversized files must give an error.
 */
#include "pkg/config/named_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(FolderFilesTest, MissingReadsEmptyAndWritesAreOwnerOnly) {
  testsupport::TempDir tmp;
  const std::string& t = tmp.path();
  config::FolderFiles files(t);
  auto none = files.ReadFile("upgrades");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, "");

  ASSERT_FALSE(files.WriteFile("{\"a\":1}", "upgrades"));
  // Shorter than the first content, 2 bytes after 7, so leftovers of the old text would show in
  // the read below.
  ASSERT_FALSE(files.WriteFile("{}", "upgrades"));
  EXPECT_EQ(*files.ReadFile("upgrades"), "{}");
  struct stat st {};
  ASSERT_EQ(stat((t + "/upgrades").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder where the file should be is no readable file.
  std::filesystem::create_directory(t + "/identity");
  EXPECT_EQ(*files.ReadFile("identity"), "");
  // A write does not create the missing folder; it returns an error.
  EXPECT_TRUE(config::FolderFiles(t + "/missing").WriteFile("x", "upgrades"));
}

TEST(FolderFilesTest, PipesDevicesAndLargeFilesAreErrorsNamingTheFile) {
  testsupport::TempDir tmp;
  const std::string t = tmp.path();
  testsupport::MakeFifo(t + "/identity");
  // An endless device behind a link: the refusal depends on what the link leads to, but names the
  // link's own path.
  std::filesystem::create_symlink("/dev/zero", t + "/upgrades");
  {
    config::FolderFiles files(t);
    // The limit itself, 1048576 bytes, can still be read and one byte more cannot. Writing has no
    // such limit, so both writes succeed.
    ASSERT_FALSE(files.WriteFile(std::string(config::kMaxStateFile, ' '), "full"));
    ASSERT_FALSE(files.WriteFile(std::string(config::kMaxStateFile + 1, ' '), "over"));
  }
  const std::pair<const char*, std::string> cases[] = {
      {"identity", t + "/identity is not a regular file"},
      {"upgrades", t + "/upgrades is not a regular file"},
      {"over", t + "/over is larger than 1 MiB"},
      {"full", "1048576 bytes"},
  };
  for (const auto& [name, want] : cases) {
    // In a child: a read that blocks on the pipe or never ends fails here
    // instead of stopping the test.
    auto got = testsupport::InChild([&, name = name] {
      auto r = config::FolderFiles(t).ReadFile(name);
      return r.ok() ? std::to_string(r->size()) + " bytes" : r.error().message();
    });
    if (!got) {
      ADD_FAILURE() << name << ": the read hung or died";
      continue;
    }
    EXPECT_EQ(*got, want) << name;
  }
}

}  // namespace

#include "pkg/config/named_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/e2e/runner.h"

namespace {

TEST(FolderFilesTest, MissingReadsEmptyAndWritesAreOwnerOnly) {
  e2e::TempDir tmp;
  const std::string& t = tmp.path();
  config::FolderFiles files(t);
  auto none = files.ReadFile("upgrades");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, "");

  ASSERT_FALSE(files.WriteFile("{\"a\":1}", "upgrades"));
  ASSERT_FALSE(files.WriteFile("{}", "upgrades"));
  EXPECT_EQ(*files.ReadFile("upgrades"), "{}");
  struct stat st {};
  ASSERT_EQ(stat((t + "/upgrades").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder where the file should be is no readable file.
  std::filesystem::create_directory(t + "/identity");
  EXPECT_EQ(*files.ReadFile("identity"), "");
  EXPECT_TRUE(config::FolderFiles(t + "/missing").WriteFile("x", "upgrades"));
}

}  // namespace

/*
 * Checks the user configuration folder with home directories supplied by the tests: one that
 * works, one that cannot be had, and one where the folder's name is already taken.
 */
#include "pkg/config/user_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/fs.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(UserConfigTest, CreatesOwnerOnlyFolderAndKeepsFilesWhole) {
  testsupport::TempDir home;
  // "h" does not exist yet, so both it and the folder inside it have to be created.
  auto uc = config::NewUserConfig([&] { return errors::Result<std::string>(home.path() + "/h"); });
  ASSERT_TRUE(uc.ok()) << uc.error().message();
  const std::string folder = home.path() + "/h/.doran-tix";
  EXPECT_EQ(*fs::Mode(folder), 0700);
  EXPECT_EQ(*(*uc)->ReadFile("identity"), "");

  ASSERT_FALSE((*uc)->WriteFile("{\n \"a\": 1\n }", "identity"));
  // Shorter than the first content, so a write that did not replace the whole file would leave a
  // tail.
  ASSERT_FALSE((*uc)->WriteFile("{}", "identity"));
  EXPECT_EQ(*(*uc)->ReadFile("identity"), "{}");
  EXPECT_EQ(*fs::Mode(folder + "/identity"), 0600);
  // Nothing but the file itself is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
  // A temporary file left over from either write would make this 2.
  EXPECT_EQ(entries, 1);

  // An existing folder is fine.
  EXPECT_TRUE(
      config::NewUserConfig([&] { return errors::Result<std::string>(home.path() + "/h"); }).ok());
}

TEST(UserConfigTest, NoHomeDirectoryFailsEveryOperation) {
  config::UserConfig::HomeDir none = [] {
    return errors::Result<std::string>(errors::New("$HOME is not defined"));
  };
  auto uc = config::NewUserConfig(none);
  ASSERT_FALSE(uc.ok());
  EXPECT_EQ(uc.error().message(), "failed to fetch home directory: $HOME is not defined");
  // Built directly, since NewUserConfig gave no handle: reads and writes must report the missing
  // home themselves instead of reading as empty.
  config::UserConfig handle(none);
  EXPECT_EQ(handle.ReadFile("identity").error().message(),
            "failed to fetch home directory: $HOME is not defined");
  EXPECT_EQ(handle.WriteFile("x", "identity").message(),
            "failed to fetch home directory: $HOME is not defined");
}

TEST(UserConfigTest, FolderThatCannotBeMadeIsTheSystemsError) {
  testsupport::TempDir home;
  // A plain file holds the folder's name, so the folder cannot be created even though the home
  // directory exists.
  ASSERT_FALSE(fs::WriteFile(home.path() + "/.doran-tix", "a file, not a folder", 0600));
  auto uc = config::NewUserConfig([&] { return errors::Result<std::string>(home.path()); });
  EXPECT_FALSE(uc.ok());
}

}  // namespace

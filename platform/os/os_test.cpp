/*
 * Checks the environment, home and working-directory calls against the real process state.
 * Environment variables belong to the whole process, so the tests that set them remove or restore
 * them at the end.
 */
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/fs/fs.h"
#include "platform/fs/stat.h"

namespace {

TEST(OsTest, UnsetAndEmptyDiffer) {
  unsetenv("TOLV_OS_TEST");
  EXPECT_EQ(os::LookupEnv("TOLV_OS_TEST"), std::nullopt);
  EXPECT_EQ(os::Getenv("TOLV_OS_TEST"), "");
  // The variable now exists without text, which LookupEnv must keep apart from nullopt.
  setenv("TOLV_OS_TEST", "", 1);
  EXPECT_EQ(os::LookupEnv("TOLV_OS_TEST"), std::optional<std::string>(""));
  // Non-ASCII values come back as the same UTF-8, and long ones whole.
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  setenv("TOLV_OS_TEST", text.c_str(), 1);
  EXPECT_EQ(os::Getenv("TOLV_OS_TEST"), text);
  // Longer than the 256 units the Windows LookupEnv starts with, so its buffer has to grow there.
  const std::string long_value(5000, 'x');
  setenv("TOLV_OS_TEST", long_value.c_str(), 1);
  EXPECT_EQ(os::Getenv("TOLV_OS_TEST"), long_value);
  unsetenv("TOLV_OS_TEST");
}

TEST(OsTest, HomeComesFromTheSystemsVariable) {
#if defined(_WIN32)
  const char* var = "USERPROFILE";
#else
  const char* var = "HOME";
#endif
  // Kept as an optional so that a variable that was unset is unset again, not left empty.
  const auto saved = os::LookupEnv(var);
  setenv(var, "/home/d\xC3\xA9mo", 1);
  auto home = os::UserHomeDir();
  ASSERT_TRUE(home.ok()) << home.error().message();
  EXPECT_EQ(*home, "/home/d\xC3\xA9mo");
#if defined(_WIN32)
  // Nothing else stands in for it there.
  unsetenv(var);
  auto none = os::UserHomeDir();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "%userprofile% is not defined");
#endif
  if (saved) {
    setenv(var, saved->c_str(), 1);
  } else {
    unsetenv(var);
  }
}

TEST(OsTest, WorkingDirectoryIsAbsolute) {
  auto wd = os::Getwd();
  ASSERT_TRUE(wd.ok()) << wd.error().message();
  EXPECT_TRUE(fs::IsAbs(*wd)) << *wd;
  EXPECT_TRUE(fs::Stat(*wd)->IsDir());
}

}  // namespace

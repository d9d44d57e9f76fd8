/*
 * Checks the settings of the testing build by changing environment variables between calls. This
 * works because the value is looked up anew on each call. The environment is shared by the whole
 * process, so tests unset a variable before relying on its default and remove what they set.
 */
#include "platform/settings/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(SettingsTest, TestingVariablesReplaceBuiltInValues) {
  // With the release Resolve linked in, the setenv calls below would have no effect, so the test
  // stops here.
  ASSERT_TRUE(buildsettings::IsTestingBuild());
  unsetenv("TOLV_TESTING_HOME_PAGE");
  // Read after the unsetenv, so that an inherited variable is not taken for the built-in value.
  std::string built_in = buildsettings::HomePage();
  setenv("TOLV_TESTING_HOME_PAGE", "http://127.0.0.1:1/", 1);
  EXPECT_EQ(buildsettings::HomePage(), "http://127.0.0.1:1/");
  // An empty value is a value: it replaces the built-in one too.
  setenv("TOLV_TESTING_HOME_PAGE", "", 1);
  EXPECT_EQ(buildsettings::HomePage(), "");
  unsetenv("TOLV_TESTING_HOME_PAGE");
  EXPECT_EQ(buildsettings::HomePage(), built_in);
}

TEST(SettingsTest, DefaultsNeverReachOut) {
  // A default build has upgrades disabled and no client key.
  unsetenv("TOLV_TESTING_DOWNLOAD_ROOT");
  unsetenv("TOLV_TESTING_UPGRADE_PUBLIC_KEY");
  unsetenv("TOLV_TESTING_IDENTITY_CLIENT_KEY");
  EXPECT_EQ(buildsettings::DownloadRoot(), "");
  EXPECT_EQ(buildsettings::UpgradePublicKey(), "");
  EXPECT_EQ(buildsettings::IdentityClientKey(), "");
  // The name has no row in the table, so Get returns before Resolve is asked.
  EXPECT_EQ(buildsettings::Lookup("NO_SUCH_SETTING"), "");
}

TEST(SettingsTest, EnvironmentsDomainIsASettingWithATestingOverride) {
  unsetenv("TOLV_TESTING_ENVIRONMENTS_DOMAIN");
  EXPECT_EQ(buildsettings::EnvironmentsDomain(), "apps.corvalen.example");
  // Lookup and the accessor both go through Get and must agree.
  EXPECT_EQ(buildsettings::Lookup("ENVIRONMENTS_DOMAIN"), "apps.corvalen.example");
  setenv("TOLV_TESTING_ENVIRONMENTS_DOMAIN", "envs.test", 1);
  EXPECT_EQ(buildsettings::EnvironmentsDomain(), "envs.test");
  unsetenv("TOLV_TESTING_ENVIRONMENTS_DOMAIN");
}

TEST(SettingsTest, TargetNames) {
#if defined(_WIN32)
  EXPECT_STREQ(buildsettings::GOOS(), "windows");
  EXPECT_STREQ(buildsettings::ExecutableSuffix(), ".exe");
#else
  EXPECT_STREQ(buildsettings::GOOS(), "linux");
  EXPECT_STREQ(buildsettings::ExecutableSuffix(), "");
#endif
  EXPECT_STREQ(buildsettings::GOARCH(), "amd64");
}

}  // namespace

// Values fixed when the program is built. The release build answers only
// with the built-in values; the testing build lets TOLV_TESTING_<NAME>
// environment variables replace them.
#pragma once

#include <string>

namespace buildsettings {

std::string Version();
std::string DownloadRoot();
std::string Distribution();
std::string APIHost();
std::string ServerURL();
std::string IdentityURL();
std::string IdentityClientKey();
std::string CallbackURL();
std::string HomePage();
std::string SupportAddress();
std::string UpgradePublicKey();
// The domain environments are published under (https://<name>.<domain>).
std::string EnvironmentsDomain();

// Target of this build: "linux"/"amd64" here, "windows"/"amd64" there.
const char* GOOS();
const char* GOARCH();
// ".exe" on Windows builds, empty elsewhere.
const char* ExecutableSuffix();

// True only in the testing build.
bool IsTestingBuild();

// Looks up one setting by its upper-case name (as in TOLV_TESTING_<NAME>).
// Unknown names give an empty text.
std::string Lookup(const std::string& name);

}  // namespace buildsettings

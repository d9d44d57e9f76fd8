/*
 * Serves named settings from a table built at compile time out of settings_values.inc. Each
 * accessor passes its fixed name to Get, which finds the row and hands name and built-in value to
 * Resolve. The Resolve linked into the program therefore decides, on each call, which value is
 * returned. The target names skip this path: the preprocessor picks them.
 */
#include "platform/settings/settings.h"

#include <string_view>

namespace buildsettings {

// Provided by settings_release.cpp or settings_testing.cpp.
std::string Resolve(std::string_view name, std::string_view built_in);

namespace {

struct Entry {
  std::string_view name;
  std::string_view value;
};

// Each TOLV_SETTING(n, v) in the include becomes one row; #n turns the bare word HOME_PAGE into
// the text "HOME_PAGE" that Get compares.
constexpr Entry kEntries[] = {
#define TOLV_SETTING(n, v) {#n, v},
#include "settings_values.inc"
#undef TOLV_SETTING
};

// Resolve is asked only about names in the table, so an environment variable cannot bring a new
// setting into being.
std::string Get(std::string_view name) {
  for (const auto& e : kEntries) {
    if (e.name == name) return Resolve(e.name, e.value);
  }
  return {};
}

}  // namespace

std::string Version() { return Get("VERSION"); }
std::string DownloadRoot() { return Get("DOWNLOAD_ROOT"); }
std::string Distribution() { return Get("DISTRIBUTION"); }
std::string APIHost() { return Get("API_HOST"); }
std::string ServerURL() { return Get("SERVER_URL"); }
std::string IdentityURL() { return Get("IDENTITY_URL"); }
std::string IdentityClientKey() { return Get("IDENTITY_CLIENT_KEY"); }
std::string CallbackURL() { return Get("CALLBACK_URL"); }
std::string HomePage() { return Get("HOME_PAGE"); }
std::string SupportAddress() { return Get("SUPPORT_ADDRESS"); }
std::string UpgradePublicKey() { return Get("UPGRADE_PUBLIC_KEY"); }
std::string EnvironmentsDomain() { return Get("ENVIRONMENTS_DOMAIN"); }
std::string Lookup(const std::string& name) { return Get(name); }

#if defined(_WIN32)
const char* GOOS() { return "windows"; }
const char* ExecutableSuffix() { return ".exe"; }
#elif defined(__APPLE__)
const char* GOOS() { return "darwin"; }
const char* ExecutableSuffix() { return ""; }
#else
const char* GOOS() { return "linux"; }
const char* ExecutableSuffix() { return ""; }
#endif

#if defined(__x86_64__) || defined(_M_X64)
const char* GOARCH() { return "amd64"; }
#elif defined(__aarch64__) || defined(_M_ARM64)
const char* GOARCH() { return "arm64"; }
#else
const char* GOARCH() { return "unknown"; }
#endif

}  // namespace buildsettings

/*
 * Collects the build's settings into a Meta and derives from its web root the three URLs an
 * upgrade fetches. They share scheme, user info, host and query, and differ only in the last path
 * element.
 */
#include "ravolt/meta.h"

#include <algorithm>
#include <string_view>

#include "platform/fs/fs.h"
#include "platform/settings/settings.h"
#include "platform/urls/urls.h"

namespace ravolt {

// GOOS and GOARCH are not looked at, so a Meta without them still counts as enabled.
bool Meta::IsEnabled() const {
  return !Version.empty() && !WebRootURL.empty() && !Distribution.empty() && !PublicKey.empty();
}

Meta CurrentMeta() {
  Meta m;
  m.Version = buildsettings::Version();
  m.WebRootURL = buildsettings::DownloadRoot();
  m.Distribution = buildsettings::Distribution();
  std::string suffix = buildsettings::ExecutableSuffix();
  // Added only when absent: with suffix ".exe", "tolv" becomes "tolv.exe" and "tolv.exe" stays as
  // it is.
  if (!suffix.empty() && !m.Distribution.ends_with(suffix)) m.Distribution += suffix;
  m.GOOS = buildsettings::GOOS();
  m.GOARCH = buildsettings::GOARCH();
  m.PublicKey = buildsettings::UpgradePublicKey();
  return m;
}

namespace {

// The parts joined and lexically cleaned as an absolute path, each element
// escaped for the request line.
std::string CleanJoin(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    joined += '/';
    joined += part;
  }
  std::string cleaned = fs::CleanSlashPath(joined);
  std::string path;
  // Escaping follows cleaning and goes element by element, so the separating slashes survive: "/c
  // li/x" becomes "/c%20li/x". Starting at 1 skips the leading slash.
  for (size_t i = 1; i < cleaned.size();) {
    size_t slash = std::min(cleaned.find('/', i), cleaned.size());
    path += '/';
    path += urls::PathEscape(std::string_view(cleaned).substr(i, slash - i));
    i = slash + 1;
  }
  return path.empty() ? "/" : path;
}

}  // namespace

errors::Result<Locations> PublishedLocations(const Meta& meta) {
  auto root = urls::Parse(meta.WebRootURL);
  errors::Error err = root.error();
  // Each check runs only while err is empty, so the first reason is kept and root is never used
  // after a failed parse.
  if (!err && root->scheme != "https" && root->scheme != "http") {
    err = errors::Errorf("unsupported scheme \"{}\"", root->scheme);
  }
  if (!err && root->Hostname().empty()) err = errors::New("missing host");
  if (err) return errors::Wrap(err, "failed to parse web root url");
  std::string prefix =
      root->scheme + "://" + (root->userinfo.empty() ? "" : root->userinfo + "@") + root->host;
  std::string query = root->raw_query.empty() ? "" : "?" + root->raw_query;
  auto at = [&](std::string_view name) {
    return prefix + CleanJoin({root->path, meta.GOOS, meta.GOARCH, name}) + query;
  };
  return Locations{at("VERSION"), at(meta.Distribution), at(meta.Distribution + ".sig")};
}

}  // namespace ravolt

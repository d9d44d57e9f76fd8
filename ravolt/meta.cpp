#include "ravolt/meta.h"

#include <string_view>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/urls/urls.h"

namespace ravolt {

bool Meta::IsEnabled() const {
  return !Version.empty() && !WebRootURL.empty() && !Distribution.empty() && !PublicKey.empty();
}

Meta CurrentMeta() {
  Meta m;
  m.Version = buildsettings::Version();
  m.WebRootURL = buildsettings::DownloadRoot();
  m.Distribution = buildsettings::Distribution();
  std::string suffix = buildsettings::ExecutableSuffix();
  if (!suffix.empty() && !m.Distribution.ends_with(suffix)) m.Distribution += suffix;
  m.GOOS = buildsettings::GOOS();
  m.GOARCH = buildsettings::GOARCH();
  m.PublicKey = buildsettings::UpgradePublicKey();
  return m;
}

namespace {

// A lexically cleaned absolute path (no empty, "." or ".." elements), each
// element escaped for the request line.
std::string CleanJoin(std::initializer_list<std::string_view> parts) {
  std::vector<std::string_view> out;
  for (std::string_view part : parts) {
    while (!part.empty()) {
      size_t slash = part.find('/');
      std::string_view elem = part.substr(0, slash);
      part = slash == std::string_view::npos ? std::string_view() : part.substr(slash + 1);
      if (elem.empty() || elem == ".") continue;
      if (elem == "..") {
        if (!out.empty()) out.pop_back();
        continue;
      }
      out.push_back(elem);
    }
  }
  std::string path;
  for (auto e : out) {
    path += '/';
    path += urls::PathEscape(e);
  }
  return path.empty() ? "/" : path;
}

}  // namespace

errors::Result<Locations> PublishedLocations(const Meta& meta) {
  auto root = urls::Parse(meta.WebRootURL);
  errors::Error err = root.error();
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

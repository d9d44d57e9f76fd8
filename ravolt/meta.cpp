#include "ravolt/meta.h"

#include <string_view>
#include <vector>

#include "platform/settings/settings.h"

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

// A lexically cleaned absolute path: no empty, "." or ".." elements.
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
    path += e;
  }
  return path.empty() ? "/" : path;
}

struct Root {
  std::string prefix;  // scheme://authority
  std::string path;
  std::string query;  // with its "?" when present
};

errors::Result<Root> ParseRoot(std::string_view raw) {
  auto fail = [&](std::string_view why) {
    return errors::Wrap(errors::Errorf("parse \"{}\": {}", raw, why),
                        "failed to parse web root url");
  };
  for (char c : raw) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      return fail("invalid character in URL");
    }
  }
  size_t colon = raw.find("://");
  if (colon == std::string_view::npos) return fail("missing scheme or host");
  std::string scheme(raw.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https" && scheme != "http") return fail("unsupported scheme");
  std::string_view rest = raw.substr(colon + 3);
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  std::string_view host = authority.substr(authority.rfind('@') + 1);
  if (host.empty() || host.front() == ':') return fail("missing host");
  Root r;
  r.prefix = scheme + "://" + std::string(authority);
  size_t q = rest.find('?');
  r.path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(rest.substr(q));
  return r;
}

}  // namespace

errors::Result<Locations> PublishedLocations(const Meta& meta) {
  auto root = ParseRoot(meta.WebRootURL);
  if (!root.ok()) return root.error();
  auto at = [&](std::string_view name) {
    return root->prefix + CleanJoin({root->path, meta.GOOS, meta.GOARCH, name}) + root->query;
  };
  return Locations{at("VERSION"), at(meta.Distribution), at(meta.Distribution + ".sig")};
}

}  // namespace ravolt

#include "pkg/ostrelcommons/ostrelcommons.h"

#include <algorithm>

#include "platform/iostreams/iostreams.h"
#include "platform/os/os.h"
#include "platform/process/process.h"
#include "platform/secrets/secrets.h"
#include "platform/settings/settings.h"
#include "platform/strconv/escape.h"
#include "platform/urls/urls.h"

namespace ostrelcommons {

errors::Result<ServerEndpoint> EnvEndpoint() {
  std::string raw = os::Getenv("CORVALEN_SERVER_URL");
  if (raw.empty()) raw = buildsettings::ServerURL();
  if (raw.empty()) return ServerEndpoint{buildsettings::APIHost(), "https"};
  auto u = urls::Parse(raw);
  if (!u.ok()) return errors::Wrap(u.error(), "failed to parse CORVALEN_SERVER_URL");
  // A value such as "localhost:8080" parses with no host; the request then
  // fails in the HTTP layer.
  return ServerEndpoint{u->host, u->scheme};
}

ostrel::client::TransportConfig GetCfg(iostreams::IOStreams& ios) {
  auto ep = EnvEndpoint();
  if (!ep.ok()) {
    ios.PrintErr(ep.error().message() + "\n");
    process::Exit(1);
  }
  auto cfg = ostrel::client::DefaultTransportConfig();
  cfg.WithHost(ep->address).WithSchemes({ep->scheme});
  return cfg;
}

std::string RawURL(const ostrel::client::TransportConfig& cfg, const std::string& path) {
  std::string scheme = cfg.Schemes.empty() ? "" : cfg.Schemes.front();
  return scheme + "://" + cfg.Host + cfg.BasePath + path;
}

ostrel::client::CorvalenService NewClient(iostreams::IOStreams& ios) {
  auto cfg = GetCfg(ios);
  return ostrel::client::NewHTTPClientWithConfig(&cfg, ios.Err());
}

std::string ReplyExcerpt(std::string_view text) {
  return secrets::Excerpt(text, strconv::kReplyExcerptLength);
}

std::string ReadReplyExcerpt(http::Body& body) {
  // Far enough past the limit that a held secret begun before it is read
  // whole and masked before the cut; one byte more tells a cut text from
  // one that fits.
  const size_t want = strconv::kReplyExcerptLength + secrets::ExcerptReach() + 1;
  std::string text;
  char buf[4096];
  bool ended = false;
  while (text.size() < want) {
    auto n = body.Read(buf, std::min(sizeof buf, want - text.size()));
    if (!n.ok()) {
      ended = true;
      break;
    }
    text.append(buf, *n);
  }
  (void)body.Close();
  return secrets::Excerpt(text, strconv::kReplyExcerptLength, !ended);
}

std::string WebsocketURL(std::string raw_url) {
  if (size_t i = raw_url.find("https://"); i != std::string::npos) {
    raw_url.replace(i, 8, "wss://");
  }
  if (size_t i = raw_url.find("http://"); i != std::string::npos) {
    raw_url.replace(i, 7, "ws://");
  }
  return raw_url;
}

}  // namespace ostrelcommons

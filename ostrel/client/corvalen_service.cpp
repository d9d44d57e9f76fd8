#include "ostrel/client/corvalen_service.h"

#include <algorithm>

#include "platform/settings/settings.h"

namespace ostrel::client {

const std::vector<std::string>& DefaultSchemes() {
  static const std::vector<std::string> schemes = {"http", "https"};
  return schemes;
}

TransportConfig& TransportConfig::WithHost(std::string host) {
  Host = std::move(host);
  return *this;
}

TransportConfig& TransportConfig::WithBasePath(std::string base_path) {
  BasePath = std::move(base_path);
  return *this;
}

TransportConfig& TransportConfig::WithSchemes(std::vector<std::string> schemes) {
  Schemes = std::move(schemes);
  return *this;
}

TransportConfig DefaultTransportConfig() {
  return TransportConfig{buildsettings::APIHost(), "/", DefaultSchemes()};
}

namespace {

std::string Choose(const std::vector<std::string>& schemes) {
  if (std::find(schemes.begin(), schemes.end(), "https") != schemes.end()) return "https";
  return schemes.empty() ? "" : schemes.front();
}

}  // namespace

std::string Transport::Scheme() const {
  std::string s = Choose(config_.Schemes);
  if (s.empty()) s = Choose(DefaultSchemes());
  return s.empty() ? "http" : s;
}

CorvalenService New(std::shared_ptr<Transport> transport) {
  CorvalenService svc;
  svc.SetTransport(std::move(transport));
  return svc;
}

CorvalenService NewHTTPClientWithConfig(const TransportConfig* config) {
  TransportConfig cfg = config ? *config : DefaultTransportConfig();
  return New(std::make_shared<Transport>(std::move(cfg)));
}

CorvalenService NewHTTPClient() { return NewHTTPClientWithConfig(nullptr); }

}  // namespace ostrel::client

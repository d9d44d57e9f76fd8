// The API client's transport configuration and the service value that
// carries it. The typed operations client plugs into CorvalenService.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ostrel::client {

// "http" and "https", in this order.
const std::vector<std::string>& DefaultSchemes();

struct TransportConfig {
  std::string Host;      // host with optional ":port"
  std::string BasePath;  // "/" by default
  std::vector<std::string> Schemes;

  TransportConfig& WithHost(std::string host);
  TransportConfig& WithBasePath(std::string base_path);
  TransportConfig& WithSchemes(std::vector<std::string> schemes);
};

// Host = the build's default API host, BasePath = "/", Schemes =
// DefaultSchemes().
TransportConfig DefaultTransportConfig();

// The request transport of the REST runtime, bound to one server. Each
// service gets its own; requests are composed against Host, BasePath and
// the scheme chosen from Schemes.
class Transport {
 public:
  explicit Transport(TransportConfig config) : config_(std::move(config)) {}
  virtual ~Transport() = default;
  const TransportConfig& config() const { return config_; }
  // The scheme requests use: "https" when listed, else the first entry;
  // when that is empty, the same choice from {"http", "https"}.
  std::string Scheme() const;

 private:
  TransportConfig config_;
};

struct CorvalenService {
  std::shared_ptr<Transport> transport;

  void SetTransport(std::shared_ptr<Transport> t) { transport = std::move(t); }
};

// A service over a transport for config (absent: DefaultTransportConfig()).
CorvalenService NewHTTPClientWithConfig(const TransportConfig* config);
CorvalenService NewHTTPClient();
CorvalenService New(std::shared_ptr<Transport> transport);

}  // namespace ostrel::client

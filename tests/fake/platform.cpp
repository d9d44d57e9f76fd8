/*
 * Starts the API, identity and download servers, optionally with a websocket front before the API,
 * and reports their addresses as environment variables.
 */
#include "tests/fake/platform.h"

#include "tests/fake/certs.h"

namespace fake {

Platform::Platform(PlatformOptions options) : tls_(options.tls) {
  ServerOptions base;
  if (tls_) {
    const auto& certs = TestCerts::Get();
    base.cert_file = certs.localhost.cert_file;
    base.key_file = certs.localhost.key_file;
  }
  ServerOptions api = base;
  // TLS wins over websockets: with both set there is no front and ws() is null.
  const bool front = options.websockets && !tls_;
  // A requested port goes to the front, the address clients use, and the API server behind it
  // takes a free one.
  api.port = front ? 0 : options.api_port;
  api_ = std::make_unique<Server>(api);
  if (front) {
    ServerOptions f;
    f.port = options.api_port;
    front_ = std::make_unique<WsServer>(f);
    front_->Forward(api_->port());
  }
  identity_ = std::make_unique<Server>(base);
  downloads_ = std::make_unique<Server>(base);
  api_->Handle("GET", "/", [](const RecordedRequest&) { return Reply::Json(200, "{}"); });
}

std::map<std::string, std::string> Platform::Env() const {
  std::map<std::string, std::string> env = {
      {"TOLV_TESTING_SERVER_URL", front_ ? "http://" + front_->HostPort() : api_->URL()},
      {"TOLV_TESTING_API_HOST", front_ ? front_->HostPort() : api_->HostPort()},
      {"TOLV_TESTING_IDENTITY_URL", identity_->URL()},
      {"TOLV_TESTING_DOWNLOAD_ROOT", downloads_->URL()},
  };
  if (tls_) env["SSL_CERT_FILE"] = TestCerts::Get().ca_file;
  return env;
}

}  // namespace fake

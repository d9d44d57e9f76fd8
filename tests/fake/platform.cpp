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
  api.port = options.api_port;
  api_ = std::make_unique<Server>(api);
  identity_ = std::make_unique<Server>(base);
  downloads_ = std::make_unique<Server>(base);
  api_->Handle("GET", "/", [](const RecordedRequest&) { return Reply::Json(200, "{}"); });
}

std::map<std::string, std::string> Platform::Env() const {
  std::map<std::string, std::string> env = {
      {"TOLV_TESTING_SERVER_URL", api_->URL()},
      {"TOLV_TESTING_API_HOST", api_->HostPort()},
      {"TOLV_TESTING_IDENTITY_URL", identity_->URL()},
      {"TOLV_TESTING_DOWNLOAD_ROOT", downloads_->URL()},
  };
  if (tls_) env["SSL_CERT_FILE"] = TestCerts::Get().ca_file;
  return env;
}

}  // namespace fake

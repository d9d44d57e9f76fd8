// The whole fake platform on loopback: the REST API server, the identity
// service and the download site, each a fake::Server, with the settings
// that point the test build of the program at them. Routes for each service
// are added by the code that needs them; this holds what every run shares.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tests/fake/server.h"
#include "tests/fake/ws_server.h"

namespace fake {

struct PlatformOptions {
  int api_port = 0;  // 0 picks a free port
  bool tls = false;  // https for every service, with the test CA
  // The API's address also takes websockets (ws()): a front on it passes
  // every other connection on to the API server. Plain HTTP only.
  bool websockets = false;
};

class Platform {
 public:
  explicit Platform(PlatformOptions options = {});

  Server& api() { return *api_; }
  Server& identity() { return *identity_; }
  Server& downloads() { return *downloads_; }
  // The front of the API's address; null without websockets.
  WsServer* ws() { return front_.get(); }

  // TOLV_TESTING_* (and SSL_CERT_FILE with TLS) for the test build.
  std::map<std::string, std::string> Env() const;

 private:
  bool tls_;
  std::unique_ptr<Server> api_, identity_, downloads_;
  std::unique_ptr<WsServer> front_;  // last: gone before the API behind it
};

}  // namespace fake

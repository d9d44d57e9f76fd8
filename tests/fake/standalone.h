// The fake platform as the standalone server serves it: the identity
// service and the REST API routes mounted on the platform's servers, and
// one activated account to sign in with by hand.
#pragma once

#include <map>
#include <string>

#include "tests/fake/api_server.h"
#include "tests/fake/identity/identity_service.h"
#include "tests/fake/platform.h"

namespace fake {

class StandalonePlatform {
 public:
  static constexpr char kEmail[] = "demo@corvalen.example";
  static constexpr char kPassword[] = "demo-password";

  explicit StandalonePlatform(PlatformOptions options = {});

  Platform& platform() { return platform_; }
  IdentityService& identity() { return identity_; }
  APIServer& api() { return api_; }

  // The platform's settings plus the identity client key and callback.
  std::map<std::string, std::string> Env() const;

 private:
  Platform platform_;  // first: its servers outlive the services on them
  IdentityService identity_;
  APIServer api_;
};

}  // namespace fake

#include "tests/fake/standalone.h"

namespace fake {

StandalonePlatform::StandalonePlatform(PlatformOptions options)
    : platform_(options), identity_(platform_.identity()), api_(platform_.api()) {
  identity_.AddAccount({kEmail, kPassword, "Demo", "User", "", true, "424242"});
}

std::map<std::string, std::string> StandalonePlatform::Env() const {
  auto env = platform_.Env();
  for (const auto& [k, v] : identity_.TestingEnv()) env[k] = v;
  return env;
}

}  // namespace fake

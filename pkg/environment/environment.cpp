#include "pkg/environment/environment.h"

namespace environment {

errors::Result<std::shared_ptr<Env>> NewEnv(std::shared_ptr<logging::Structured> logger,
                                            iostreams::IOStreams& ios) {
  (void)logger;
  auto env = std::make_shared<Env>();
  env->IO = &ios;
  auto user_config = config::NewUserFiles();
  if (!user_config.ok()) {
    return errors::Wrap(user_config.error(), "failed to initialize user configuration");
  }
  env->UserConfig = *user_config;
  return env;
}

}  // namespace environment

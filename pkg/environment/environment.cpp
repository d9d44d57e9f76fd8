#include "pkg/environment/environment.h"

namespace environment {

errors::Result<std::shared_ptr<Env>> NewEnv(std::shared_ptr<logging::Structured> logger,
                                            iostreams::IOStreams& ios) {
  (void)logger;
  auto env = std::make_shared<Env>();
  env->IO = &ios;
  return env;
}

}  // namespace environment

#include "pkg/environment/environment.h"

namespace environment {

errors::Result<std::shared_ptr<Env>> NewEnv(std::shared_ptr<logging::Structured> logger) {
  (void)logger;
  return std::make_shared<Env>();
}

}  // namespace environment

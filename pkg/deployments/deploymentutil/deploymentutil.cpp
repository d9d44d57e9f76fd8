/*
 * Formats the short version title that callers show for deployments.
 */
#include "pkg/deployments/deploymentutil/deploymentutil.h"

#include <fmt/core.h>

namespace deploymentutil {

std::string VersionTitle(int64_t version) { return fmt::format("v{}", version); }

}  // namespace deploymentutil

// What the deploy road, the deployment views and the service listing share
// about a deployment.
#pragma once

#include <cstdint>
#include <string>

namespace deploymentutil {

// "v3" for version 3.
std::string VersionTitle(int64_t version);

}  // namespace deploymentutil

// Small texts about deployments shared by the deploy road, the deployment
// views and the service listing.
#pragma once

#include <cstdint>
#include <string>

namespace deploymentutil {

// "v" and the version number: "v12".
std::string VersionTitle(int64_t version);

}  // namespace deploymentutil

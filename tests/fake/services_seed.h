// A stack whose services the listing tests read: made through the API of
// the local platform (the client's server), with their live state set on
// the platform's state. Every moment lies whole minutes or hours from the
// state's clock, so that a listing read within a few seconds tells the
// same relative times whichever clock it runs on.
#pragma once

#include <string>
#include <vector>

#include "ostrel/client/corvalen_service.h"
#include "platform/errors/result.h"
#include "tests/fake/state/state.h"

namespace fake {

struct SeededServices {
  std::string stack_id;
  std::string stack_name;
  // The listing of the stack, service by service, in creation order.
  std::string report;
};

// In the seeded environment: stack "shop" with two finished deployments
// and four services: "web" (published on the environment's endpoint twice,
// at "/" and "/api", on a second rack), "migrate" (a job that ran a day
// ago), "nightly" (a job on a daily schedule, not running now) and
// "worker" (three instances over two racks, one of them on the older
// deployment, one with no record of a process, a deployment or its usage).
// Every step is bounded; the first failure is returned.
errors::Result<SeededServices> SeedServicesStack(ostrel::client::CorvalenService& api,
                                                 const std::string& token, PlatformState& state);

class StandalonePlatform;
// The same on a running local platform, through its API with a client of
// this process for the platform's address.
errors::Result<SeededServices> SeedServicesStack(StandalonePlatform& platform,
                                                 const std::string& token);

}  // namespace fake

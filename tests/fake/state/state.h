// The local platform's state: every resource the API's operations touch,
// kept in memory, answering each operation the way the platform does.
#pragma once

#include "tests/fake/api_server.h"

namespace fake {

struct StateOptions {
  // Start with a provider account, a READY rack and an environment.
  bool seed = true;
};

class PlatformState {
 public:
  explicit PlatformState(StateOptions options = {});
  ~PlatformState();
  PlatformState(const PlatformState&) = delete;
  PlatformState& operator=(const PlatformState&) = delete;

  // The reply to one call of an operation (thread-safe).
  Reply Handle(const APICall& call);

 private:
  StateOptions options_;
};

}  // namespace fake

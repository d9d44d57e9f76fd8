// The fake platform as the standalone server serves it: the identity
// service and the REST API routes mounted on the platform's servers, the
// API answered from the local platform's state for the holders of tokens
// the identity service issued, and one activated account to sign in with.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fake/api_server.h"
#include "tests/fake/faults.h"
#include "tests/fake/identity/identity_service.h"
#include "tests/fake/platform.h"
#include "tests/fake/state/state.h"

namespace fake {

struct StandaloneOptions {
  PlatformOptions platform;
  StateOptions state;
  // Told each line a person trying the program needs (activation codes)
  // and one line per API call the state answers; none: nothing is told.
  std::function<void(const std::string& line)> log;
  // Struck from the start (fake_platform's --fault).
  std::vector<Fault> faults{};
  // How long the notice that a deployment's source is uploaded waits for a
  // follow of that deployment's log before the build starts and writes its
  // first lines; zero: no wait. A deploy takes the start of its follow when
  // its log task begins, which a fast upload can come before.
  std::chrono::milliseconds build_awaits_follow{0};
};

// The place a fault names for a request to the API's address: "storage",
// the API operation's name, or empty.
std::string FaultPlace(const RecordedRequest& head);

// The path of a run's websocket ("//stacks/{stackId}/services/{id}/run",
// with or without the doubled slash) as the API's run operation path, or
// empty for any other path.
std::string RunOperationPath(const std::string& raw_path);

class StandalonePlatform {
 public:
  static constexpr char kEmail[] = "demo@corvalen.example";
  static constexpr char kPassword[] = "demo-password";

  explicit StandalonePlatform(PlatformOptions options = {});
  explicit StandalonePlatform(StandaloneOptions options);
  ~StandalonePlatform();

  Platform& platform() { return platform_; }
  IdentityService& identity() { return identity_; }
  APIServer& api() { return api_; }
  PlatformState& state() { return state_; }
  // The faults struck on the connections to the API's address.
  Faults& faults() { return *faults_; }

  // The platform's settings plus the identity client key and callback
  // and the quickstart archives' base.
  std::map<std::string, std::string> Env() const;

  // True when any of the services got a request since the last call. The
  // requests logged so far are dropped: a server that runs for hours keeps
  // no log of them.
  bool TakeActivity();

  // What the clients of the runs so far wrote on their control streams,
  // byte for byte: an entry a run, in the order the runs began.
  std::vector<std::string> RunControls() const;

 private:
  StandaloneOptions options_;
  std::shared_ptr<Faults> faults_ = std::make_shared<Faults>();
  Platform platform_;  // first of the services: its servers outlive the rest
  PlatformState state_;
  IdentityService identity_;
  APIServer api_;  // last: gone before what its handlers use
  std::string quickstart_root_;
  // The storage route's way to the state, cut before the state goes (the
  // server outlives it and has no way to drop a route).
  struct StorageGate {
    std::mutex mu;
    PlatformState* state = nullptr;
  };
  std::shared_ptr<StorageGate> storage_ = std::make_shared<StorageGate>();
  // Shared with the runs, which may end after the platform.
  struct RunLog {
    mutable std::mutex mu;
    std::vector<std::string> controls;
  };
  std::shared_ptr<RunLog> runs_ = std::make_shared<RunLog>();
};

}  // namespace fake

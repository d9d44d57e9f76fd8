// The local platform's state: every resource the API's operations touch,
// kept in memory, answering each operation the way the platform does.
//
//   fake::APIServer api;
//   fake::PlatformState state;  // seeded: provider "local", rack "local-rack", environment "demo"
//   api.SetDefault([&](const fake::APICall& c) { return state.Handle(c); });
//
// Racks, requested certificates and uploaded deployments go through their
// statuses on the state's clock: a read moves a resource one status on once
// it has spent `status_delay` in the current one. A test steps its own
// clock, or sets the delay to zero so that every read moves one status.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fake/api_server.h"

namespace fake {

namespace state {
struct Store;
}

struct StateOptions {
  // Start with a provider account, a READY rack and an environment.
  bool seed = true;
  // The platform's wall clock; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> clock;
  // How long a resource stays in each status before a read moves it on.
  std::chrono::milliseconds status_delay{1000};
  // Root of the upload and build-log addresses the API hands out (no "/"
  // at the end); empty: the scheme the request came in by and the Host it
  // was sent to. The scheme is https when the API serves TLS, or when a
  // front that ends TLS says so (X-Forwarded-Proto); http otherwise.
  std::string public_url;
  bool tls = false;
  // How long a silent log stream waits before it sends a keep-alive.
  std::chrono::milliseconds log_keep_alive{1000};
  // Root domain of the endpoints' platform aliases.
  std::string alias_domain = "apps.corvalen.example";
  // The signed-in user, who owns every environment (the standalone
  // server's account by default).
  std::string user_email = "demo@corvalen.example";
  std::string user_first_name = "Demo";
  std::string user_last_name = "User";
};

// The names and ids of the seeded resources.
struct Seeded {
  static constexpr const char* kProviderName = "local";
  static constexpr const char* kProviderID = "00000000-0000-4000-8000-00000000a001";
  static constexpr const char* kRackName = "local-rack";
  static constexpr const char* kRackID = "00000000-0000-4000-8000-00000000b001";
  static constexpr const char* kEnvironmentName = "demo";
  static constexpr const char* kEnvironmentID = "00000000-0000-4000-8000-00000000c001";
};

// The live state a test has a service report in place of the instances the
// platform makes from the stack's live deployment. Moments are offsets from
// the state's clock, negative in the past.
struct FixtureProcess {
  struct Exit {
    int32_t code = 0;
    std::string message, reason;
  };
  std::string status = "RUNNING";
  bool restarted = false;
  std::optional<std::chrono::milliseconds> started, finished;
  std::optional<Exit> exit;
};

struct FixtureInstance {
  std::string name;
  // The rack's id and name; none: the instance has no rack record.
  std::optional<std::pair<std::string, std::string>> rack{};
  // The version it runs: the stack's deployment of that version (a bare
  // record when the stack has none); none: no deployment record.
  std::optional<int64_t> version{};
  std::vector<FixtureProcess> processes{};
  // CPU and memory use; none: no metric.
  std::optional<std::pair<int64_t, int64_t>> metric{};
};

struct ServiceFixture {
  bool worker_as_job = false;
  // When a scheduled service runs next; none: its cron has no nextAt.
  std::optional<std::chrono::milliseconds> next_run{};
  std::vector<FixtureInstance> instances{};
};

// One line of an environment's log stream: a service's output, or a
// build's (with its deployment, and no service or rack: the platform's).
struct LogLine {
  std::string environment_id{};
  std::string deployment_id{};
  std::string stack{}, service{}, rack{}, container{};
  std::string stream = "stdout";
  std::string log{};
  // The state's clock when absent.
  std::optional<std::chrono::system_clock::time_point> at{};
};

class PlatformState {
 public:
  explicit PlatformState(StateOptions options = {});
  ~PlatformState();
  PlatformState(const PlatformState&) = delete;
  PlatformState& operator=(const PlatformState&) = delete;

  // The reply to one call of an operation (thread-safe).
  Reply Handle(const APICall& call);
  // The reply of the storage behind the upload and build-log addresses
  // the API hands out, under "/storage/" (thread-safe).
  Reply Storage(const RecordedRequest& req);

  // What the named service of the stack reports from now on (thread-safe);
  // false when the stack has no service of that name.
  bool SetServiceFixture(const std::string& stack_id, const std::string& service,
                         ServiceFixture fixture);

  // Log streams: what the open and later streams of the line's
  // environment deliver (thread-safe).
  void AppendLog(LogLine line);
  // A line of a service's output, with its stack, rack and container;
  // false when the stack has no service of that name.
  bool AppendServiceLog(const std::string& stack_id, const std::string& service, std::string line);
  // Every log stream, open or later, ends once it has sent what is
  // recorded (a real stream never ends; a test needs it to).
  void EndLogStreams();

 private:
  std::mutex mu_;
  std::unique_ptr<state::Store> store_;
};

}  // namespace fake

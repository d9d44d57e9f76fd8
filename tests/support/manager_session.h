// What the test of a manager that works inside an environment runs
// against: the local platform's state behind the fake API on loopback, a
// sign-in state holding a token, captured streams, and an environments
// stand-in whose current environment is the seeded one. POSIX-only, as the
// fake API is.
//
//   testsupport::Session s;
//   watchers::Watchers m(s.Streams(), s.SignedInApi(), s.envs);
#pragma once

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/client/corvalen_service.h"
#include "ostrel/client/runtime/request.h"
#include "pkg/config/named_files.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "platform/context/context.h"
#include "platform/iostreams/iostreams.h"
#include "tests/fake/api_server.h"
#include "tests/fake/state/state.h"
#include "tests/support/api_client.h"
#include "tests/support/fake_environments.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class Session {
 public:
  static constexpr char kToken[] = "tok-session-test";

  // Parameters of an operation, on the background context, and the token
  // they are sent with, for a test that calls the fake API itself.
  template <class P>
  static P With() {
    P p;
    p.Context = context::Background();
    return p;
  }
  static ostrel::client::runtime::AuthInfo Auth() {
    return ostrel::client::runtime::BearerToken(kToken);
  }

  explicit Session(fake::StateOptions options = {})
      : files_(std::make_shared<config::FolderFiles>(dir_.path())),
        state(std::make_unique<fake::PlatformState>(std::move(options))) {
    api.SetDefault([this](const fake::APICall& c) { return state->Handle(c); });
    envs->list = {{.DatacenterName = fake::Seeded::kRackName,
                   .ID = fake::Seeded::kEnvironmentID,
                   .Name = fake::Seeded::kEnvironmentName}};
    envs->current = fake::Seeded::kEnvironmentName;
  }
  ~Session() { unsetenv("DEBUG"); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Fresh streams reading input; the earlier ones are dropped.
  iostreams::TestIOStreams& Streams(std::string input = "") {
    io = std::make_unique<iostreams::TestIOStreams>(std::move(input));
    return *io;
  }
  // Signed in with kToken, over the current streams.
  std::shared_ptr<identity::Identities> SignedIn() {
    identity::IdentitiesOptions o;
    o.env_token = [] { return std::optional<std::string>(kToken); };
    o.exit = [](int) {};
    auto ids = identity::NewIdentities(files_, *io, std::move(o));
    return ids.ok() ? *ids : nullptr;
  }
  // New clients of the fake API, dumping to the current streams.
  std::function<ostrel::client::CorvalenService()> Clients() {
    return [this] { return ClientFor(api.URL(), io->Err()); };
  }
  // The seam a manager is built with: ids' token, clients and raw calls of
  // the fake API.
  ostrelcommons::Api ApiOf(std::shared_ptr<identity::Identities> ids) {
    return ostrelcommons::Api(std::move(ids), Clients(), [this] { return ServerAt(api.URL()); });
  }
  // The same signed in with kToken over the current streams.
  ostrelcommons::Api SignedInApi() { return ApiOf(SignedIn()); }

  std::vector<fake::APICall> Calls(std::string_view operation) const {
    return api.Calls(operation);
  }
  std::vector<std::string> Operations() const { return api.Operations(); }
  std::string Out() const { return io->OutText(); }
  std::string Err() const { return io->ErrText(); }

 private:
  testsupport::TempDir dir_;
  std::shared_ptr<config::FolderFiles> files_;

 public:
  std::unique_ptr<fake::PlatformState> state;
  fake::APIServer api;  // after the state it answers from
  std::shared_ptr<FakeEnvironments> envs = std::make_shared<FakeEnvironments>();
  std::unique_ptr<iostreams::TestIOStreams> io = std::make_unique<iostreams::TestIOStreams>();
};

}  // namespace testsupport

/*
 * Wires the identity service, the API, the local state and the storage route onto the servers of
 * one platform, and lets websocket runs through only when the API would accept them. An API call
 * passes the bearer check, may wait for a log follow, and is then answered by the state. A run's
 * handshake is turned into an ordinary API call first, and only a 200 hands its socket to the run.
 * Handlers that can outlast this object hold shared blocks instead of pointers to it, and the
 * destructor cuts the remaining ways back.
 */
#include "tests/fake/standalone.h"

#include <algorithm>
#include <chrono>

#include "platform/urls/urls.h"
#include "tests/fake/run_endpoint.h"
#include "tests/fake/templates.h"

namespace fake {

namespace {

// With no log function the sign-up callback stays unset, and activation codes are reported nowhere
// by this code.
IdentityOptions LocalIdentity(const std::function<void(const std::string&)>& log) {
  IdentityOptions o;
  o.random_secrets = true;
  if (log) {
    o.on_sign_up = [log](const std::string& email, const std::string& code) {
      log("activation code for " + email + ": " + code);
    };
  }
  return o;
}

// TLS is on when either set of options asks for it; the platform's setting can add it but not take
// it away.
StateOptions Secured(StateOptions s, const PlatformOptions& p) {
  s.tls = s.tls || p.tls;
  return s;
}

// Runs arrive as websockets, so the front is switched on whatever the caller passed.
PlatformOptions WithWebsockets(PlatformOptions o) {
  o.websockets = true;
  return o;
}

// The control bytes kept of one run.
constexpr size_t kMaxKeptControl = 64 * 1024;

}  // namespace

std::string FaultPlace(const RecordedRequest& head) {
  if (head.path.starts_with("/storage/")) return "storage";
  auto call = MatchAPIRoute(head.method, head.path);
  // The log stream and the runs come on "//" paths too.
  if (!call && head.path.starts_with("//")) {
    // Dropping one slash turns "//stacks/..." into "/stacks/...", the form the route table is
    // asked about.
    call = MatchAPIRoute(head.method, std::string_view(head.path).substr(1));
  }
  return call ? call->operation : "";
}

std::string RunOperationPath(const std::string& raw_path) {
  std::string p = raw_path.starts_with("//") ? raw_path.substr(1) : raw_path;
  // The method is fixed to GET because a websocket handshake is a GET request.
  auto call = MatchAPIRoute("GET", p);
  if (!call || call->operation != "runServiceCommand") return {};
  return p;
}

StandalonePlatform::StandalonePlatform(PlatformOptions options)
    : StandalonePlatform(StandaloneOptions{options, {}, nullptr}) {}

// Members are built in the order of their declaration, so options_ is filled before the services
// read it. They must read options_, as the parameter has been moved from by then.
StandalonePlatform::StandalonePlatform(StandaloneOptions options)
    : options_(std::move(options)),
      platform_(WithWebsockets(options_.platform)),
      state_(Secured(options_.state, options_.platform)),
      identity_(platform_.identity(), LocalIdentity(options_.log)),
      api_(platform_.api()) {
  identity_.AddAccount({kEmail, kPassword, "Demo", "User", "", true, ""});
  quickstart_root_ = ServeQuickstarts(platform_.downloads());
  // The storage's addresses carry their own signature, not the bearer.
  storage_->state = &state_;
  // The handler owns a share of the gate and does not touch this object. The lock is held through
  // the state's answer, so the destructor waits for a request in progress, and later ones get a
  // 503.
  platform_.api().HandlePrefix("*", "/storage/", [gate = storage_](const RecordedRequest& req) {
    std::lock_guard lock(gate->mu);
    if (!gate->state) return Reply::Text(503, "stopping");
    return gate->state->Storage(req);
  });
  api_.RequireBearer([this](std::string_view token) { return identity_.Valid(token); });
  api_.SetDefault([this](const APICall& call) {
    // The wait comes before the state hears of the upload, since handling that call is what may
    // start the build. Its result is dropped: when no follow arrives in time the build goes ahead
    // anyway.
    if (call.operation == "updateDeployment" && options_.build_awaits_follow.count() > 0) {
      auto id = call.path_params.find("id");
      const std::string deployment = id == call.path_params.end() ? "" : id->second;
      (void)api_.WaitForCall(
          "retrieveEnvironmentLogs",
          [&deployment](const APICall& follow) {
            auto q = urls::ParseQuery(follow.request.query);
            auto d = q.find("deploymentID");
            return d != q.end() && !d->second.empty() && d->second.front() == deployment;
          },
          options_.build_awaits_follow);
    }
    Reply reply = state_.Handle(call);
    if (options_.log) options_.log(call.operation + ": " + std::to_string(reply.status));
    return reply;
  });
  // A run starts when the API's run operation says it may (a known service
  // with a live deployment, for the holder of a token).
  for (const auto& f : options_.faults) faults_->Set(f);
  if (WsServer* ws = platform_.ws()) {
    ws->Intercept(faults_, FaultPlace);
    ws->Route([this](const RecordedRequest& req) -> std::optional<WsRouting> {
      std::string path = RunOperationPath(req.path);
      if (path.empty()) return std::nullopt;
      RecordedRequest asked = req;
      // Only the path and target are replaced; method and headers stay, so the API judges the
      // token that came with the handshake.
      asked.path = asked.target = path;
      Reply answer = api_.Call(asked);
      WsRouting r;
      // A refusal goes back as the handshake's own answer, with the API's status and body, and no
      // run is logged.
      if (answer.status != 200) {
        r.status = answer.status;
        r.body = answer.body;
        return r;
      }
      RunOptions run;
      // Already counted as struck when the handshake came.
      Fault fault = faults_->At("runServiceCommand");
      if (fault.kind == Fault::Kind::kCutReply) run.drop_after_output = fault.after;
      // The log is captured as a shared pointer because the run may outlast the platform. Each run
      // keeps an index, not a reference, since a later run can make the vector move its strings.
      r.raw = [run, runs = runs_](const RecordedRequest&, int fd) {
        size_t index;
        {
          std::lock_guard lock(runs->mu);
          index = runs->controls.size();
          runs->controls.emplace_back();
        }
        RunOptions options = run;
        options.on_control = [runs, index](std::string_view bytes) {
          std::lock_guard lock(runs->mu);
          // A long run's sizes are kept as far as a test reads them.
          std::string& kept = runs->controls[index];
          // Takes only what still fits: with 65,000 bytes kept, 536 more are added, and once
          // 65,536 are reached the rest is dropped.
          kept.append(bytes.substr(0, kMaxKeptControl - std::min(kMaxKeptControl, kept.size())));
        };
        ServeRun(fd, options);
      };
      return r;
    });
  }
}

StandalonePlatform::~StandalonePlatform() {
  // The front outlives the API it asks.
  if (WsServer* ws = platform_.ws()) ws->Route(nullptr);
  std::lock_guard lock(storage_->mu);
  storage_->state = nullptr;
}

std::map<std::string, std::string> StandalonePlatform::Env() const {
  auto env = platform_.Env();
  // On a shared name the identity service's value replaces the platform's.
  for (const auto& [k, v] : identity_.TestingEnv()) env[k] = v;
  env["TOLV_TESTING_QUICKSTART_ROOT"] = quickstart_root_;
  return env;
}

std::vector<std::string> StandalonePlatform::RunControls() const {
  std::lock_guard lock(runs_->mu);
  return runs_->controls;
}

bool StandalonePlatform::TakeActivity() {
  bool seen = false;
  for (Server* s : {&platform_.api(), &platform_.identity(), &platform_.downloads()}) {
    // A zero wait makes this a poll. The loop does not stop at the first busy server, so that the
    // logs of all three are cleared in one call.
    if (s->WaitForRequests(1, std::chrono::milliseconds(0))) {
      seen = true;
      s->ClearRequests();
    }
  }
  if (seen) api_.ClearCalls();
  return seen;
}

}  // namespace fake

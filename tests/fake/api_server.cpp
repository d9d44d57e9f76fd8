/*
 * Plays the platform's REST API for tests. Each request reaches Route through the server's
 * fallback or through Call in the header. It is matched against the route table, recorded, checked
 * for a bearer token if a check is set, and then given the scripted handler, the default one or an
 * error reply. One mutex guards the scripts and the record, so a test can script replies, wait and
 * read calls while requests arrive. A script should be in place before the request that needs it,
 * since the handler is looked up on arrival.
 */
#include "tests/fake/api_server.h"

#include "platform/urls/urls.h"

namespace fake {

namespace {

// Written down from the API's description, apart from the client's own table.
constexpr APIRoute kRoutes[] = {
    {"agentFeed", "GET", "/feeds/agent"},
    {"home", "GET", "/"},
    {"retrieveDatacenters", "GET", "/datacenters"},
    {"createDatacenter", "PUT", "/datacenters/{id}"},
    {"updateDatacenter", "PATCH", "/datacenters/{id}"},
    {"deleteDatacenter", "DELETE", "/datacenters/{id}"},
    {"retrieveRackDebuggingKit", "GET", "/datacenters/{id}/debugging-kit"},
    {"retrieveProviderAccounts", "GET", "/providers"},
    {"createProviderAccount", "PUT", "/providers/{id}"},
    {"retrieveProviderAccountRegions", "GET", "/providers/{id}/regions"},
    {"retrieveProviderAccountRegionSizes", "GET", "/providers/{id}/regions/{region}/sizes"},
    {"retrieveEnvironments", "GET", "/environments"},
    {"createEnvironment", "PUT", "/environments/{id}"},
    {"updateEnvironment", "PATCH", "/environments/{id}"},
    {"deleteEnvironment", "DELETE", "/environments/{id}"},
    {"retrieveEnvironmentMembers", "GET", "/environments/{environmentId}/members"},
    {"inviteEnvironmentMember", "POST", "/environments/{environmentId}/members"},
    {"replyEnvironmentInvitation", "PUT", "/invitations/environments/{environmentName}"},
    {"retrieveEnvironmentLogs", "GET", "/environments/{environmentId}/logs"},
    {"retrieveEnvironmentCertificates", "GET", "/environments/{environmentId}/certificates"},
    {"createEnvironmentCertificate", "PUT", "/environments/{environmentId}/certificates/{id}"},
    {"deleteEnvironmentCertificate", "DELETE", "/environments/{environmentId}/certificates/{id}"},
    {"retrieveEnvironmentEndpoints", "GET", "/environments/{environmentId}/endpoints"},
    {"createEnvironmentEndpoint", "PUT", "/environments/{environmentId}/endpoints/{id}"},
    {"deleteEnvironmentEndpoint", "DELETE", "/environments/{environmentId}/endpoints/{id}"},
    {"retrieveEnvironmentWatchers", "GET", "/environments/{environmentId}/watchers"},
    {"createEnvironmentWatcher", "PUT", "/environments/{environmentId}/watchers/{id}"},
    {"deleteEnvironmentWatcher", "DELETE", "/environments/{environmentId}/watchers/{id}"},
    {"retrieveStacks", "GET", "/environments/{environmentId}/stacks"},
    {"createStack", "PUT", "/environments/{environmentId}/stacks/{id}"},
    {"updateStack", "PATCH", "/environments/{environmentId}/stacks/{id}"},
    {"deleteStack", "DELETE", "/environments/{environmentId}/stacks/{id}"},
    {"restartStack", "PUT", "/environments/{environmentId}/stacks/{id}/restarts"},
    {"retrieveStackTaggedConfigVars", "GET", "/stacks/{stackId}/tagged-config-vars"},
    {"updateStackTaggedConfigVars", "PATCH", "/stacks/{stackId}/tagged-config-vars"},
    {"createDeployment", "POST", "/deployments"},
    {"retrieveStackDeployments", "GET", "/stacks/{stackId}/deployments"},
    {"retrieveDeployment", "GET", "/stacks/{stackId}/deployments/{id}"},
    {"updateDeployment", "PATCH", "/stacks/{stackId}/deployments/{id}"},
    {"createDeploymentBuildLogTicket", "POST",
     "/stacks/{stackId}/deployments/{deploymentId}/build/logs/reads"},
    {"retrieveServices", "GET", "/stacks/{stackId}/services"},
    {"createService", "PUT", "/stacks/{stackId}/services/{id}"},
    {"updateService", "PATCH", "/stacks/{stackId}/services/{id}"},
    {"deleteService", "DELETE", "/stacks/{stackId}/services/{id}"},
    {"retrieveServiceState", "GET", "/stacks/{stackId}/services/{serviceId}/state"},
    {"runServiceCommand", "GET", "/stacks/{stackId}/services/{id}/run"},
    {"retrieveServiceBindings", "GET", "/services/{serviceId}/bindings"},
    {"createServiceBinding", "PUT", "/services/{serviceId}/bindings/{endpointId}"},
    {"deleteServiceBinding", "DELETE", "/services/{serviceId}/bindings/{endpointId}"},
};

// Empty segments are kept: "/datacenters/7" gives "", "datacenters", "7", and "/" gives two empty
// ones. A trailing or doubled slash therefore changes the count and can stop a match. The views
// point into the argument, which must outlive them.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  for (;;) {
    size_t j = path.find('/', i);
    out.push_back(path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return out;
    i = j + 1;
  }
}

std::string JSONError(int code, std::string_view message) {
  // Messages here are fixed texts and operation ids: nothing to escape.
  return "{\"code\":" + std::to_string(code) + ",\"message\":\"" + std::string(message) + "\"}";
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const APIRoute> APIRoutes() { return kRoutes; }

// Compares segment by segment and returns the first route in table order that fits; the method
// must match exactly, case included. The path is split before any unescaping, so an escaped slash
// inside a value stays part of that value.
std::optional<APICall> MatchAPIRoute(std::string_view method, std::string_view raw_path) {
  auto got = Segments(raw_path);
  for (const auto& route : kRoutes) {
    if (route.method != method) continue;
    auto want = Segments(route.path_template);
    if (want.size() != got.size()) continue;
    // A new call for each candidate, so values captured by a route that fails halfway don't leak
    // into the next.
    APICall call;
    bool ok = true;
    for (size_t i = 0; ok && i < want.size(); ++i) {
      // The size test must come first: templates start with "/", so their first segment is empty
      // and front() on it would be undefined. For "{id}" the substr below takes 2 of the 4
      // characters, "id".
      if (want[i].size() > 1 && want[i].front() == '{' && want[i].back() == '}') {
        auto value = urls::PathUnescape(got[i]);
        // A value that can't be unescaped rules out this route only; the search goes on.
        ok = value.ok();
        if (ok) call.path_params[std::string(want[i].substr(1, want[i].size() - 2))] = *value;
      } else {
        ok = want[i] == got[i];
      }
    }
    if (ok) {
      call.operation = std::string(route.operation);
      return call;
    }
  }
  return std::nullopt;
}

// owned_ is declared before server_, so it is already set when server_ takes its pointer. Swapping
// the two members would break this.
APIServer::APIServer(ServerOptions options)
    : owned_(std::make_unique<Server>(std::move(options))), server_(owned_.get()) {
  server_->SetFallback([this](const RecordedRequest& req) { return Route(req); });
}

APIServer::APIServer(Server& server) : server_(&server) {
  server_->SetFallback([this](const RecordedRequest& req) { return Route(req); });
}

APIServer::~APIServer() {
  // A borrowed server may go on serving, so the callback holding this is replaced by one that
  // captures nothing.
  if (!owned_) {
    server_->SetFallback(
        [](const RecordedRequest&) { return Reply::Json(404, JSONError(404, "no such route")); });
  }
}

void APIServer::Answer(std::string operation, Reply reply) {
  Answer(std::move(operation), [reply](const APICall&) { return reply; });
}

void APIServer::Answer(std::string operation, APIHandler handler) {
  std::lock_guard lock(mu_);
  // Inserted before the next line moves the name away. Scripting an operation again replaces its
  // handler and lists it as untaken once more.
  untaken_.insert(operation);
  handlers_[std::move(operation)] = std::move(handler);
}

void APIServer::SetDefault(APIHandler handler) {
  std::lock_guard lock(mu_);
  default_ = std::move(handler);
}

void APIServer::RequireBearer(std::function<bool(std::string_view token)> valid) {
  std::lock_guard lock(mu_);
  bearer_ok_ = std::move(valid);
}

// The order of checks decides the status: a refused token gives 401 even for an unknown route,
// then comes 404, then 501.
Reply APIServer::Route(const RecordedRequest& req) {
  auto matched = MatchAPIRoute(req.method, req.path);
  // The client asks for the log stream behind the base path "/", so its
  // path arrives as "//environments/..."; the platform serves it there.
  if (!matched && req.path.starts_with("//")) {
    matched = MatchAPIRoute(req.method, std::string_view(req.path).substr(1));
    if (matched && matched->operation != "retrieveEnvironmentLogs") matched.reset();
  }
  // Moving out the value leaves the optional engaged, so matched can still be tested further down.
  APICall call = matched ? std::move(*matched) : APICall{};
  call.request = req;
  APIHandler handler;
  std::function<bool(std::string_view)> bearer_ok;
  {
    std::lock_guard lock(mu_);
    // Recorded before the handler runs, so WaitForCall can return while the reply is still being
    // made.
    calls_.push_back(call);
    called_.notify_all();
    if (auto it = handlers_.find(call.operation); it != handlers_.end()) {
      // Copied so that it can run after the lock is released: a handler may then call Answer or
      // Calls on this object without deadlock. The script counts as taken here, even if the bearer
      // check then refuses the call.
      handler = it->second;
      if (auto u = untaken_.find(call.operation); u != untaken_.end()) untaken_.erase(u);
    } else {
      handler = default_;
    }
    bearer_ok = bearer_ok_;
  }
  if (bearer_ok) {
    constexpr std::string_view kBearer = "Bearer ";
    std::string auth = req.headers.Get("Authorization");
    // The strict size test refuses an empty token: "Bearer " alone has 7 characters and fails,
    // while "Bearer x" passes "x" to the check.
    bool ok = auth.size() > kBearer.size() && auth.compare(0, kBearer.size(), kBearer) == 0 &&
              bearer_ok(std::string_view(auth).substr(kBearer.size()));
    if (!ok) return Reply::Json(401, JSONError(401, "unauthorized"));
  }
  if (!matched) return Reply::Json(404, JSONError(404, "no such route"));
  if (!handler) return Reply::Json(501, JSONError(501, "no reply scripted for " + call.operation));
  return handler(call);
}

std::vector<APICall> APIServer::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<APICall> APIServer::Calls(std::string_view operation) const {
  std::lock_guard lock(mu_);
  std::vector<APICall> out;
  for (const auto& c : calls_) {
    if (c.operation == operation) out.push_back(c);
  }
  return out;
}

std::vector<std::string> APIServer::Operations() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& c : calls_) out.push_back(c.operation);
  return out;
}

bool APIServer::WaitForCall(std::string_view operation,
                            const std::function<bool(const APICall&)>& match,
                            std::chrono::milliseconds timeout) const {
  // The wait releases this lock while it sleeps, which lets Route record calls. The match function
  // runs with the lock held, so it must not call methods of this object that lock.
  std::unique_lock lock(mu_);
  // Kept across wakeups so that recorded calls aren't tested again: after three misses, a fourth
  // call is tested alone.
  size_t seen = 0;
  return called_.wait_for(lock, timeout, [&] {
    // A clear starts the record over.
    if (seen > calls_.size()) seen = 0;
    for (; seen < calls_.size(); ++seen) {
      if (calls_[seen].operation == operation && match(calls_[seen])) return true;
    }
    return false;
  });
}

APICall APIServer::LastCall() const {
  std::lock_guard lock(mu_);
  // back() on an empty vector is undefined, hence the test.
  return calls_.empty() ? APICall{} : calls_.back();
}

void APIServer::ClearCalls() {
  std::lock_guard lock(mu_);
  // Drops only the record; scripted replies and the untaken list stay.
  calls_.clear();
}

std::vector<std::string> APIServer::Verify() const {
  std::lock_guard lock(mu_);
  return {untaken_.begin(), untaken_.end()};
}

}  // namespace fake

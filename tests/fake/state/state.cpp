/*
 * Answers API calls from state held in memory, passing each named operation to the handler
 * registered for it. Handle finds the handler, parses the body, works out the base address for
 * links and then runs the handler on the store. Storage requests, log lines and service fixtures
 * reach the same store through the other methods. One mutex guards the store, and each of these
 * methods holds it for as long as it uses the store.
 */
#include "tests/fake/state/state.h"

#include "tests/fake/state/store.h"

namespace fake {

namespace {

// Built on first use; C++ makes the setup of a local static thread-safe, so Handle may call this
// before it takes the lock.
const state::Operations& AllOperations() {
  static const state::Operations ops = [] {
    state::Operations o;
    state::AddRackOperations(o);
    state::AddEnvironmentOperations(o);
    state::AddEnvironmentResourceOperations(o);
    state::AddStackOperations(o);
    state::AddServiceOperations(o);
    state::AddLogOperations(o);
    return o;
  }();
  return ops;
}

bool Blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

PlatformState::PlatformState(StateOptions options) : store_(std::make_unique<state::Store>()) {
  store_->options = std::move(options);
  // The options must be in place first, as Seed works on the store that holds them.
  if (store_->options.seed) state::Seed(*store_);
}

// Defined here because unique_ptr needs the complete Store type to delete it, and store.h is
// included here.
PlatformState::~PlatformState() = default;

Reply PlatformState::Handle(const APICall& call) {
  const auto& ops = AllOperations();
  auto op = ops.find(call.operation);
  if (op == ops.end()) return state::Fail(404, "no such operation");
  state::Request req{call, {}, urls::ParseQuery(call.request.query), {}};
  // A blank body is not an error: req.body keeps its default, and the handler decides what is
  // missing.
  if (!Blank(call.request.body)) {
    auto body = json::Parse(call.request.body);
    if (!body.ok()) {
      // The parser's message never quotes the text it read.
      return state::Fail(400, "the request body is not JSON: " + body.error().message());
    }
    req.body = std::move(*body);
  }
  // Held until the handler returns, since handlers keep raw pointers into the store.
  std::lock_guard lock(mu_);
  std::string host = call.request.headers.Get("Host");
  // A configured public address wins over the Host header and the scheme.
  if (!store_->options.public_url.empty()) {
    req.base_url = store_->options.public_url;
  } else {
    const bool secure =
        store_->options.tls || call.request.headers.Get("X-Forwarded-Proto") == "https";
    req.base_url =
        (secure ? "https://" : "http://") + (host.empty() ? std::string("127.0.0.1") : host);
  }
  return op->second(*store_, req);
}

Reply PlatformState::Storage(const RecordedRequest& req) {
  std::lock_guard lock(mu_);
  return store_->Storage(req);
}

void PlatformState::AppendLog(LogLine line) {
  std::lock_guard lock(mu_);
  if (!line.at) line.at = store_->Now();
  store_->logs->Append(std::move(line));
}

bool PlatformState::AppendServiceLog(const std::string& stack_id, const std::string& service,
                                     std::string line) {
  std::lock_guard lock(mu_);
  state::Stack* st = store_->FindStack(stack_id);
  if (!st) return false;
  for (const auto& v : st->services) {
    if (v.name == service) {
      store_->AppendServiceLog(*st, v, std::move(line));
      return true;
    }
  }
  return false;
}

void PlatformState::EndLogStreams() {
  std::lock_guard lock(mu_);
  store_->logs->End();
}

bool PlatformState::SetServiceFixture(const std::string& stack_id, const std::string& service,
                                      ServiceFixture fixture) {
  std::lock_guard lock(mu_);
  state::Stack* st = store_->FindStack(stack_id);
  if (!st) return false;
  for (auto& v : st->services) {
    if (v.name != service) continue;
    v.fixture = std::move(fixture);
    return true;
  }
  return false;
}

}  // namespace fake

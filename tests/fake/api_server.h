// A fake of the platform's REST API on loopback: it knows the 49 routes,
// answers each operation with the reply scripted for it and records every
// call with its operation and path values.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fake/server.h"

namespace fake {

struct APIRoute {
  std::string_view operation;  // "createDatacenter"
  std::string_view method;
  std::string_view path_template;  // "/datacenters/{id}"
};
// The routes of the API, as the server knows them.
std::span<const APIRoute> APIRoutes();

struct APICall {
  std::string operation;                           // "" when no route matched
  std::map<std::string, std::string> path_params;  // unescaped values
  RecordedRequest request;
};

// The route of a method and raw path (without query), with its path
// values; nullopt when none matches.
std::optional<APICall> MatchAPIRoute(std::string_view method, std::string_view raw_path);

using APIHandler = std::function<Reply(const APICall&)>;

class APIServer {
 public:
  // On a server of its own.
  explicit APIServer(ServerOptions options = {});
  // On an existing server (the fake platform's api()), whose unmatched
  // requests it then answers; the server may outlive it.
  explicit APIServer(Server& server);
  ~APIServer();
  APIServer(const APIServer&) = delete;
  APIServer& operator=(const APIServer&) = delete;

  // Every later call of the operation gets this reply. An operation
  // without one gets 501; a request that matches no route gets 404. Until
  // a call takes it, the answer is listed by Verify.
  void Answer(std::string operation, Reply reply);
  void Answer(std::string operation, APIHandler handler);
  // Operations without a scripted reply go to this handler (the local
  // platform's state); without one they get 501.
  void SetDefault(APIHandler handler);
  // When set, a request whose "Authorization: Bearer <token>" the check
  // refuses gets 401 before any handler runs (and is still logged).
  void RequireBearer(std::function<bool(std::string_view token)> valid);

  // Answers a request as if it had come to the server (the run endpoint
  // asks whether a run may start this way).
  Reply Call(const RecordedRequest& req) { return Route(req); }

  std::vector<APICall> Calls() const;
  // The calls of one operation, in order.
  std::vector<APICall> Calls(std::string_view operation) const;
  // The operation of every call, in order ("" for a request no route
  // matched).
  std::vector<std::string> Operations() const;
  // Until a call of the operation that match takes has come (the calls
  // recorded so far count); false once the timeout passed without one.
  bool WaitForCall(std::string_view operation, const std::function<bool(const APICall&)>& match,
                   std::chrono::milliseconds timeout) const;
  // The last call, or an APICall without operation when there was none.
  APICall LastCall() const;
  void ClearCalls();
  // The operations whose scripted answer no call has taken yet, in name
  // order: a test that scripts a reply its code never asks for is not
  // testing what it says. Empty when every answer was taken.
  std::vector<std::string> Verify() const;

  std::string URL() const { return server_->URL(); }
  std::string HostPort() const { return server_->HostPort(); }
  Server& server() { return *server_; }

 private:
  Reply Route(const RecordedRequest& req);

  mutable std::mutex mu_;
  mutable std::condition_variable called_;
  std::map<std::string, APIHandler, std::less<>> handlers_;
  std::set<std::string, std::less<>> untaken_;  // scripted, not called since
  APIHandler default_;
  std::function<bool(std::string_view)> bearer_ok_;
  std::vector<APICall> calls_;
  std::unique_ptr<Server> owned_;  // last: stops before the state above goes
  Server* server_;
};

}  // namespace fake

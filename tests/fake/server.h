// Fake services on loopback for tests: an HTTP(S) server on 127.0.0.1 with
// an ephemeral port that routes by method and raw request path (a leading
// "//" stays), logs every request, and answers with scripted replies:
// fixed, streamed or chunked bodies, a body held open until released, or a
// dropped connection. Every wait inside is bounded. Each connection has a
// thread of its own, so that no number of streams or kept connections
// holds the others up.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/headers.h"

namespace httplib {
class Server;
}

namespace fake {

struct RecordedRequest {
  std::string method;
  std::string target;  // the request target as sent: raw path and query
  std::string path;    // raw path, before "?"
  std::string query;   // raw query, after "?"
  http::Headers headers;
  std::string body;
};

// A latch a held reply waits on. Wait gives up after its bound.
class Gate {
 public:
  void Open();
  bool IsOpen() const;
  // True once open; false after the timeout.
  bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool open_ = false;
};

struct Reply {
  int status = 200;
  http::Headers headers;
  // The whole body, sent with Content-Length, when no steps are given.
  std::string body;

  // A streamed body: its steps run in order. Chunked unless
  // content_length is set, in which case the length is announced (and a drop
  // before it is reached truncates the body).
  struct Step {
    enum Kind { kData, kWait, kDrop, kPull } kind;
    std::string data;
    std::shared_ptr<Gate> gate;
    // kPull: the next bytes, "" for none yet, nullopt at the end.
    std::function<std::optional<std::string>()> pull = nullptr;
  };
  std::vector<Step> steps;
  long long content_length = -1;

  static Reply Text(int status, std::string body, std::string content_type = "text/plain");
  static Reply Json(int status, std::string body);
  Reply& Header(std::string name, std::string value);
  Reply& Chunk(std::string data);
  // The rest of the body waits until the gate opens (or the server stops).
  Reply& WaitFor(std::shared_ptr<Gate> gate);
  // Ends the connection without finishing the body.
  Reply& Drop();
  // The body goes on with what next returns until it returns nullopt; an
  // empty text sends nothing and asks again. next bounds its own wait (a
  // live stream waits a little for news); the server stops asking when it
  // stops or the client has gone.
  Reply& Pull(std::function<std::optional<std::string>()> next);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

struct ServerOptions {
  // PEM files for TLS; both empty gives plain HTTP.
  std::string cert_file, key_file;
  // 0 picks a free port.
  int port = 0;
  // Connections served at once; one more (or one whose thread cannot
  // start) is answered 503 and closed.
  size_t max_connections = 2048;
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Exact raw path (without query). A method of "*" matches any method.
  void Handle(std::string method, std::string path, Handler h);
  // Raw path prefix; the longest matching prefix wins after exact routes.
  void HandlePrefix(std::string method, std::string prefix, Handler h);
  // Unmatched requests; the default answers 404 with a JSON error.
  void SetFallback(Handler h);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with TLS).
  std::string URL() const;
  // "127.0.0.1:<port>".
  std::string HostPort() const;

  std::vector<RecordedRequest> Requests() const;
  // Waits (bounded) until at least n requests were logged.
  bool WaitForRequests(size_t n,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void ClearRequests();

 private:
  Reply Dispatch(const RecordedRequest& req);

  struct Route {
    std::string method, path;
    bool prefix;
    Handler handler;
  };
  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Route> routes_;
  Handler fallback_;
  std::vector<RecordedRequest> log_;
};

}  // namespace fake

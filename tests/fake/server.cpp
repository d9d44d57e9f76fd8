// The only translation unit that includes cpp-httplib.
#include "tests/fake/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <stdexcept>

#include "platform/http/http.h"
#include "tests/fake/workers.h"

namespace fake {

void Gate::Open() {
  {
    std::lock_guard lock(mu_);
    open_ = true;
  }
  cv_.notify_all();
}

bool Gate::IsOpen() const {
  std::lock_guard lock(mu_);
  return open_;
}

bool Gate::Wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return open_; });
}

Reply Reply::Text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.Set("Content-Type", content_type);
  return r;
}

Reply Reply::Json(int status, std::string body) {
  return Text(status, std::move(body), "application/json");
}

Reply& Reply::Header(std::string name, std::string value) {
  headers.Add(name, value);
  return *this;
}

Reply& Reply::Chunk(std::string data) {
  steps.push_back({Step::kData, std::move(data), nullptr});
  return *this;
}

Reply& Reply::WaitFor(std::shared_ptr<Gate> gate) {
  steps.push_back({Step::kWait, "", std::move(gate)});
  return *this;
}

Reply& Reply::Drop() {
  steps.push_back({Step::kDrop, "", nullptr});
  return *this;
}

Reply& Reply::Pull(std::function<std::optional<std::string>()> next) {
  steps.push_back({Step::kPull, "", nullptr, std::move(next)});
  return *this;
}

namespace {

// Runs the steps of a streamed reply into the sink; false drops the
// connection.
bool RunSteps(const std::vector<Reply::Step>& steps, httplib::DataSink& sink,
              const std::atomic<bool>& stopping) {
  for (const auto& s : steps) {
    switch (s.kind) {
      case Reply::Step::kData:
        if (!sink.write(s.data.data(), s.data.size())) return false;
        break;
      case Reply::Step::kWait: {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!s.gate->Wait(std::chrono::milliseconds(20))) {
          if (stopping || !sink.is_writable() || std::chrono::steady_clock::now() > until) {
            return false;
          }
        }
        break;
      }
      case Reply::Step::kDrop:
        return false;
      case Reply::Step::kPull:
        for (;;) {
          if (stopping || !sink.is_writable()) return false;
          auto data = s.pull();
          if (!data) break;
          if (!data->empty() && !sink.write(data->data(), data->size())) return false;
        }
        break;
    }
  }
  return true;
}

// True on the thread that accepts connections while it answers one that
// got no thread of its own.
thread_local bool busy = false;

// A connection over the limit, or whose thread cannot start, is served
// where it was accepted: answered 503 before its body is read.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t max) : workers_(max) {}

  void enqueue(std::function<void()> fn) override {
    // A refused task is left as it was.
    if (workers_.Run(std::move(fn))) return;
    busy = true;
    fn();
    busy = false;
  }
  void on_idle() override { workers_.Reap(); }
  void shutdown() override { workers_.Shutdown(); }

 private:
  Workers workers_;
};

}  // namespace

Server::Server(ServerOptions options) : tls_(!options.cert_file.empty()) {
  if (tls_) {
    server_ =
        std::make_unique<httplib::SSLServer>(options.cert_file.c_str(), options.key_file.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("fake server: bad TLS files");
  fallback_ = [](const RecordedRequest&) {
    return Reply::Json(404, R"({"code":404,"message":"not found"})");
  };
  // A reply goes out as head and body in two writes: without this the body
  // waits for the client's delayed acknowledgement on a reused connection.
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_timeout(2);
  server_->set_read_timeout(10, 0);
  server_->set_write_timeout(10, 0);
  server_->set_payload_max_length(256 << 20);
  server_->new_task_queue = [max = options.max_connections] { return new ConnectionThreads(max); };
  // Ended threads are joined at rest too.
  server_->set_idle_interval(1, 0);
  server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response& hres) {
    if (!busy) return httplib::Server::HandlerResponse::Unhandled;
    hres.status = 503;
    hres.set_header("Connection", "close");
    hres.set_header("Retry-After", "1");
    hres.set_content(R"({"code":503,"message":"the server is busy"})", "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });
  auto handler = [this](const httplib::Request& hreq, httplib::Response& hres) {
    RecordedRequest req;
    req.method = hreq.method;
    req.target = hreq.target;
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    for (const auto& [k, v] : hreq.headers) {
      // httplib adds these for its own bookkeeping.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
        continue;
      }
      req.headers.Add(k, v);
    }
    req.body = hreq.body;
    {
      std::lock_guard lock(mu_);
      log_.push_back(req);
    }
    cv_.notify_all();

    Reply reply = Dispatch(req);
    // A status that never carries content goes out without any, as a real
    // server's does: on a kept connection its bytes would come before the
    // next reply.
    if (reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200)) {
      reply.body.clear();
      reply.steps.clear();
    }
    hres.status = reply.status;
    std::string content_type = reply.headers.Get("Content-Type");
    for (const auto& [k, v] : reply.headers.fields()) {
      if (http::EqualFold(k, "Content-Type") || http::EqualFold(k, "Content-Length")) continue;
      hres.headers.emplace(k, v);
    }
    if (reply.steps.empty()) {
      hres.set_content(reply.body, content_type.c_str());
      if (content_type.empty()) hres.headers.erase("Content-Type");
    } else {
      auto steps = std::make_shared<std::vector<Reply::Step>>(std::move(reply.steps));
      auto stopping = stopping_;
      if (reply.content_length >= 0) {
        hres.set_content_provider(static_cast<size_t>(reply.content_length), content_type.c_str(),
                                  [steps, stopping](size_t, size_t, httplib::DataSink& sink) {
                                    // Whatever is short of the announced length ends in a drop.
                                    RunSteps(*steps, sink, *stopping);
                                    return false;
                                  });
      } else {
        hres.set_chunked_content_provider(content_type.c_str(),
                                          [steps, stopping](size_t, httplib::DataSink& sink) {
                                            if (!RunSteps(*steps, sink, *stopping)) return false;
                                            sink.done();
                                            return true;
                                          });
      }
    }
  };
  // Catch-all routes: httplib reads the body before calling them; the real
  // routing is ours, on the raw target.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  int listening = -1;
  server_->set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  if (options.port > 0) {
    port_ = server_->bind_to_port("127.0.0.1", options.port) ? options.port : -1;
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
  }
  if (port_ <= 0) throw std::runtime_error("fake server: cannot bind");
  // httplib queues 5 connections: a burst of clients beyond that has its
  // connections dropped and retried a second or more later.
  if (listening >= 0) ::listen(listening, SOMAXCONN);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Server::~Server() {
  *stopping_ = true;
  // A worker waits out the keep-alive time on a connection the process's
  // clients keep at rest; closed, it ends at once.
  http::CloseIdleConnections();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void Server::Handle(std::string method, std::string path, Handler h) {
  std::lock_guard lock(mu_);
  routes_.push_back({std::move(method), std::move(path), false, std::move(h)});
}

void Server::HandlePrefix(std::string method, std::string prefix, Handler h) {
  std::lock_guard lock(mu_);
  routes_.push_back({std::move(method), std::move(prefix), true, std::move(h)});
}

void Server::SetFallback(Handler h) {
  std::lock_guard lock(mu_);
  fallback_ = std::move(h);
}

Reply Server::Dispatch(const RecordedRequest& req) {
  Handler chosen;
  {
    std::lock_guard lock(mu_);
    size_t best = 0;
    for (const auto& r : routes_) {
      if (r.method != "*" && r.method != req.method) continue;
      if (!r.prefix && r.path == req.path) {
        chosen = r.handler;
        break;
      }
      if (r.prefix && req.path.starts_with(r.path) && r.path.size() + 1 > best) {
        best = r.path.size() + 1;
        chosen = r.handler;
      }
    }
    if (!chosen) chosen = fallback_;
  }
  return chosen(req);
}

std::string Server::URL() const { return (tls_ ? "https://" : "http://") + HostPort(); }

std::string Server::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> Server::Requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

bool Server::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return log_.size() >= n; });
}

void Server::ClearRequests() {
  std::lock_guard lock(mu_);
  log_.clear();
}

}  // namespace fake

// The request transport of the REST runtime: bound to one API server, it
// submits an operation by its descriptor, composes the request, sends it
// and hands the reply to the operation's reader.
#pragma once

#include <any>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/client/runtime/descriptor.h"
#include "platform/context/context.h"
#include "platform/http/http.h"
#include "platform/io/io.h"

namespace ostrel::client::runtime {

struct TransportConfig {
  std::string Host;      // host with optional ":port"
  std::string BasePath;  // "/" by default
  std::vector<std::string> Schemes;

  TransportConfig& WithHost(std::string host);
  TransportConfig& WithBasePath(std::string base_path);
  TransportConfig& WithSchemes(std::vector<std::string> schemes);
};

// One submission: the operation, its parameter values in the order of
// op.params, and the per-call collaborators.
struct Call {
  const OperationDescriptor& op;
  std::chrono::milliseconds timeout{0};
  std::vector<ParamValue> params;
  const ClientAuthInfoWriter* auth = nullptr;
  // Present: the call ends with it and has no deadline of its own. Absent:
  // the call runs under the request's timeout.
  std::optional<context::Context> context;
  const http::Client* http_client = nullptr;  // nullptr: the transport's own
  io::Writer* sink = nullptr;
  const models::FormatRegistry* formats = nullptr;
};

// True when OSTREL_DEBUG or DEBUG is set to anything but "", "false" or "0".
bool DebugFromEnvironment();

class Transport {
 public:
  // The debug dump follows the environment at creation and goes to
  // dump_out (the process's standard error), which must outlive the
  // transport.
  Transport(TransportConfig config, io::Writer& dump_out);
  virtual ~Transport() = default;

  const TransportConfig& config() const { return config_; }
  // The scheme requests use: "https" when listed, else the first entry;
  // when that is empty, the same choice from {"http", "https"}.
  std::string Scheme() const;

  // The reader's result, or an error: the exchange's, the reader's typed
  // reply record, or the runtime's own.
  virtual errors::Result<std::any> Submit(const Call& call);

  // Turns the dump of requests and replies on or off; out, when given,
  // replaces the writer the dump goes to.
  void SetDebug(bool on, io::Writer* out = nullptr);
  bool debug() const { return debug_; }

 private:
  const http::Client& OwnClient();
  void WriteDump(const std::string& text);

  TransportConfig config_;
  bool debug_ = false;
  io::Writer* debug_out_;
  std::once_flag client_once_;
  std::unique_ptr<http::Client> client_;
};

}  // namespace ostrel::client::runtime

// The remote command runner: a program run inside a new temporary
// container of a service, with the user's console connected to it.
//
// The run opens a websocket on the service's run path, runs the client side
// of a yamux session over it and opens three streams: control (JSON control
// messages out, JSON statuses in), standard (local input out, the program's
// output in) and error (the program's error output in). With a console as
// input, the console is raw for the run and its size is reported at start
// and on every change. The run ends when the control stream ends or a
// non-zero exit code arrives (a RemoteExitError).
//
//   RunCommand(ios, api, ctx, token, logger, stack_id, service_id, {"sh"})
//
// Beyond the bare protocol: a lost connection or an unanswered keep-alive
// before any exit status fails the run (a clean close stays a success);
// the end of a local input that is not a console half-closes the standard
// stream, so a remote shell reading a script ends; every task is joined
// before the run returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pkg/ostrelcommons/api.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/io/buffered.h"
#include "platform/iostreams/iostreams.h"
#include "platform/logging/structured.h"
#include "platform/term/size_monitor.h"
#include "platform/term/term.h"
#include "platform/ws/ws.h"
#include "platform/yamux/session.h"

namespace services {

// The error of a remote program that ended with a non-zero code.
class RemoteExitError : public errors::ErrorBase {
 public:
  explicit RemoteExitError(int64_t code) : ExitCode(code) {}
  std::string Text() const override;
  int64_t RemoteExitCode() const { return ExitCode; }

  const int64_t ExitCode;
};

// The local streams of a run; an absent one is not used.
struct IOStreams {
  io::Reader* In = nullptr;
  io::Writer* Out = nullptr;
  io::Writer* ErrOut = nullptr;
  // The system handles behind In and Out, for the console checks and
  // modes; -1 for streams without one.
  int InFd = -1;
  int OutFd = -1;
};

// Local input whose waits a run can end: a read waits for input in short
// steps and gives up once Stop was called, so the input pump is joined
// with the run.
class StoppableReader : public io::Reader {
 public:
  virtual void Stop() = 0;
};

// The process's standard input for a run: first what the process's
// buffered reader read ahead (answers typed before the run), then the
// source, read only once fd is readable.
class StdinReader : public StoppableReader {
 public:
  // buffered may be null.
  StdinReader(io::BufferedReader* buffered, io::Reader& source, int fd)
      : buffered_(buffered), source_(source), fd_(fd) {}
  errors::Result<size_t> Read(char* p, size_t n) override;
  void Stop() override { stopped_ = true; }

 private:
  io::BufferedReader* buffered_;
  io::Reader& source_;
  int fd_;
  std::atomic<bool> stopped_{false};
};

// The console-aware standard streams SetupTTY switches to.
struct ConsoleStreams {
  io::Reader* In = nullptr;
  io::Writer* Out = nullptr;
  io::Writer* ErrOut = nullptr;
};

// What SetupTTY decided: the streams of the run and whether the console
// goes raw. The size monitor is set by run for a raw console whose output
// is a console too.
struct TTYDescription {
  io::Reader* In = nullptr;
  io::Writer* Out = nullptr;
  bool Raw = false;
  std::shared_ptr<term::SizeMonitor> SizeMonitor;
};

// Dials the run path; the Api's RawWS in a real run.
using Dialer = std::function<ws::DialResult(const context::Context& ctx, const std::string& path,
                                            const std::string& token)>;

// One run: its inputs, set by whoever starts it, then the operations, and
// the state the run makes for itself behind them.
struct StreamOptions {
  IOStreams Streams;
  bool Stdin = true;
  bool TTY = true;
  // Supplies the console-aware standard streams; when absent, the platform's.
  std::function<ConsoleStreams()> overrideStreams;
  std::string Token;
  std::shared_ptr<logging::Structured> logger;
  std::string stackID;
  std::string serviceID;
  std::vector<std::string> cmdArgs;

  // Where the notes and the start hint go: the process's standard output.
  io::Writer* Notes = nullptr;
  // The process's buffered standard input, whose read-ahead the console
  // input hands out first; may be null.
  io::BufferedReader* InBuffer = nullptr;
  Dialer Dial;
  yamux::Config Mux = MuxConfig();
  // How often the size monitor reads the console size.
  std::chrono::milliseconds SizeInterval = term::SizeMonitor::kDefaultInterval;

  // The multiplexer settings of a run.
  static yamux::Config MuxConfig();

  TTYDescription SetupTTY();
  errors::Error run(const context::Context& ctx);
  errors::Error remoteExec(const context::Context& ctx, const TTYDescription& tty);

 private:
  // What the run makes for itself.
  struct State {
    // The console size source: set by run for a raw console whose output
    // is a console too.
    term::SizeMonitor* term_size_queue = nullptr;
    std::unique_ptr<io::Reader> console_in;  // the platform's console input, once taken
    std::unique_ptr<StdinReader> console_stdin;
  };
  State state_;
};

// Runs cmd_args in the service through the process's streams, with the
// settings of a real run: the entry below the services manager's Run.
errors::Error RunCommand(iostreams::IOStreams& ios, const ostrelcommons::Api& api,
                         const context::Context& ctx, const std::string& token,
                         std::shared_ptr<logging::Structured> logger, const std::string& stack_id,
                         const std::string& service_id, std::vector<std::string> cmd_args);

// The websocket dialer of a real run: the Api's RawWS.
Dialer RawWSDialer(ostrelcommons::Api api);

}  // namespace services

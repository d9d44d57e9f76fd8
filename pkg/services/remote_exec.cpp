#include "pkg/services/remote_exec.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "ostrel/models/services.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "pkg/services/status_reader.h"
#include "platform/task/task.h"
#include "platform/term/signal_guard.h"
#include "platform/urls/urls.h"
#include "zeffo/stream.h"

namespace services {

namespace models = ostrel::models;
using Clock = std::chrono::steady_clock;

std::string RemoteExitError::Text() const { return fmt::format("remote exit code {}", ExitCode); }

namespace {

constexpr char kNoTTY[] =
    "unable to use a TTY - input is not a terminal or the right kind of file\n";
constexpr char kStarted[] =
    "[process started, if you don't see a command prompt, try pressing enter]";
// How long a read of local input waits before it looks whether the run
// has ended.
constexpr std::chrono::milliseconds kInputPoll{100};
// After the end, the output still on its way is written out while it keeps
// coming, up to these bounds.
constexpr std::chrono::milliseconds kDrainIdle{300};
constexpr std::chrono::seconds kDrainMax{5};

// The hand-over of statuses from the status reader to the main loop, with
// no buffer: Put returns once the main loop took the status, or false once
// the main loop stopped taking.
class StatusQueue {
 public:
  bool Put(models::CommandStatus s) {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return !slot_ || abandoned_; });
    if (abandoned_) return false;
    slot_ = std::move(s);
    cv_.notify_all();
    cv_.wait(l, [&] { return !slot_ || abandoned_; });
    return !slot_;
  }

  // Nothing once the reader closed the queue.
  std::optional<models::CommandStatus> Take() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return slot_ || closed_; });
    if (!slot_) return std::nullopt;
    auto s = std::move(slot_);
    slot_.reset();
    cv_.notify_all();
    return s;
  }

  // By the reader, with why it ended (none for a clean end).
  void Close(errors::Error why) {
    std::lock_guard l(mu_);
    closed_ = true;
    end_ = std::move(why);
    cv_.notify_all();
  }
  errors::Error End() {
    std::lock_guard l(mu_);
    return end_;
  }

  // By the main loop when it returns.
  void Abandon() {
    std::lock_guard l(mu_);
    abandoned_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<models::CommandStatus> slot_;
  bool closed_ = false;
  bool abandoned_ = false;
  errors::Error end_;
};

// Progress of the output pumps, so the end of a run can let the last
// output through.
class Progress {
 public:
  void Moved() {
    std::lock_guard l(mu_);
    last_ = Clock::now();
  }
  void Done() {
    std::lock_guard l(mu_);
    --running_;
    cv_.notify_all();
  }
  void Started() {
    std::lock_guard l(mu_);
    ++running_;
  }
  // Until every pump is done, or none moved a byte for kDrainIdle.
  void Drain() {
    std::unique_lock l(mu_);
    const auto give_up = Clock::now() + kDrainMax;
    last_ = std::max(last_, Clock::now());
    while (running_ > 0) {
      auto idle_end = last_ + kDrainIdle;
      auto until = std::min(idle_end, give_up);
      if (Clock::now() >= until) return;
      cv_.wait_until(l, until);
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
  Clock::time_point last_{};
};

// Why the control stream ended, when that is a failure: the connection was
// lost, the stream reset, or a keep-alive went unanswered. The server's
// close of the stream or a normal websocket close is a clean end, and so
// is text that is no status.
errors::Error TransportFailure(const errors::Error& err, yamux::Session& session) {
  if (err.Is<yamux::StreamResetError>()) {
    return errors::Wrap(err, "connection to the remote command lost");
  }
  if (!err.Is<yamux::SessionShutdownError>()) return {};
  errors::Error cause = session.Err();
  if (!cause) return {};  // our own close
  if (const auto* closed = cause.As<ws::CloseError>();
      closed && (closed->code() == 1000 || closed->code() == 1001)) {
    return {};
  }
  return errors::Wrap(cause, "connection to the remote command lost");
}

bool IsTransport(const errors::Error& err) {
  return err.Is<yamux::StreamResetError>() || err.Is<yamux::SessionShutdownError>();
}

std::string StatusText(const models::CommandStatus& s) {
  auto j = s.ToJSON();
  return j.ok() ? *j : std::string();
}

}  // namespace

errors::Result<size_t> StdinReader::Read(char* p, size_t n) {
  for (;;) {
    if (buffered_ != nullptr && buffered_->Buffered() > 0) {
      return buffered_->Read(p, std::min(n, buffered_->Buffered()));
    }
    if (stopped_) return errors::New("the run has ended");
    if (fd_ < 0 || term::WaitReadable(fd_, kInputPoll)) return source_.Read(p, n);
  }
}

yamux::Config StreamOptions::MuxConfig() {
  yamux::Config c;
  c.accept_backlog = 256;
  c.enable_keepalive = true;
  c.keepalive_interval = std::chrono::seconds(30);
  c.connection_write_timeout = std::chrono::seconds(10);
  c.max_stream_window_size = 256 * 1024;
  c.log_output = nullptr;
  return c;
}

TTYDescription StreamOptions::SetupTTY() {
  TTYDescription d;
  d.Out = Streams.Out;
  if (!Stdin) {
    Streams.In = nullptr;
    TTY = false;
    return d;
  }
  d.In = Streams.In;
  if (!TTY) return d;
  if (!term::IsTerminal(Streams.InFd)) {
    TTY = false;
    if (Streams.ErrOut != nullptr) (void)Streams.ErrOut->Write(kNoTTY);
    return d;
  }
  d.Raw = true;
  ConsoleStreams console;
  if (overrideStreams) {
    console = overrideStreams();
  } else {
    // The platform's: the console's own input where reading the process's
    // standard input would not give the keys as typed (after what the
    // process read ahead), and the process's writers, which pass escape
    // sequences to the console.
    console = {Streams.In, Streams.Out, Streams.ErrOut};
    state_.console_in = term::NewConsoleReader(Streams.InFd);
    if (state_.console_in) {
      state_.console_stdin =
          std::make_unique<StdinReader>(InBuffer, *state_.console_in, Streams.InFd);
      console.In = state_.console_stdin.get();
    } else if (dynamic_cast<StoppableReader*>(Streams.In) == nullptr) {
      // Its reads must end with the run.
      state_.console_stdin = std::make_unique<StdinReader>(InBuffer, *Streams.In, Streams.InFd);
      console.In = state_.console_stdin.get();
    }
  }
  Streams.In = console.In;
  d.In = console.In;
  if (Streams.Out != nullptr) {
    Streams.Out = console.Out;
    d.Out = console.Out;
  }
  return d;
}

errors::Error StreamOptions::run(const context::Context& ctx) {
  TTYDescription tty = SetupTTY();
  if (tty.Raw) {
    if (term::IsTerminal(Streams.OutFd) && term::GetSize(Streams.OutFd).ok()) {
      auto monitor = std::make_shared<term::SizeMonitor>(Streams.OutFd, SizeInterval);
      if (auto err = monitor->Start()) return err;
      tty.SizeMonitor = std::move(monitor);
      state_.term_size_queue = tty.SizeMonitor.get();
    }
    // With a raw console the program's error output comes mixed into the
    // standard stream.
    Streams.ErrOut = nullptr;
  }
  if (!term::IsTerminal(Streams.InFd)) return remoteExec(ctx, tty);

  const int fd = Streams.InFd;
  auto saved = term::GetState(fd);
  if (!saved.ok()) return saved.error();
  // Before the console changes: the guard needs its task.
  if (auto err = term::SignalGuard::Prepare()) return err;
  std::unique_ptr<term::RawMode> raw;
  if (tty.Raw) {
    auto entered = term::RawMode::Enter(fd);
    if (!entered.ok()) return entered.error();
    raw = std::move(*entered);
  }
  auto monitor = tty.SizeMonitor;
  errors::Error err;
  {
    term::SignalGuard guard([fd, state = *saved, monitor] {
      (void)term::Restore(fd, state);
      if (monitor) monitor->Stop();
    });
    err = remoteExec(ctx, tty);
  }
  if (monitor) monitor->Stop();
  errors::Error restored = raw ? raw->Restore() : term::Restore(fd, *saved);
  if (!err && restored) return restored;
  return err;
}

namespace {

using Logger = std::shared_ptr<logging::Structured>;

// Writes one control message on the control stream.
errors::Error EmitControl(const Logger& log, yamux::Stream& ctl,
                          std::optional<models::CommandControlOptions> options,
                          std::optional<models::CommandControlResize> size,
                          const models::CommandControlType& type) {
  log->Debug("ctrl emitting", {{"type", type.Value}});
  models::CommandControl m{.Options = std::move(options), .Resize = size, .Type = type};
  auto text = m.ToJSON();
  if (!text.ok()) return errors::Wrap(text.error(), "failed to serialize command control message");
  if (auto err = ctl.Write(*text))
    return errors::Wrap(err, "failed to send command control message");
  return {};
}

// The status reader: the control stream's statuses handed to the main loop
// one by one, then the way the stream ended.
void ReadStatuses(const Logger& log, yamux::Stream& ctl, yamux::Session& session,
                  StatusQueue& queue) {
  log->Debug("ctrl stream starting");
  StatusReader statuses(ctl);
  errors::Error end;
  for (;;) {
    auto status = statuses.Next();
    if (!status.ok()) {
      // Text that is no status ends the run cleanly, like the server's close.
      end = TransportFailure(status.error(), session);
      // Not the end of the run: the server sent more than a status holds.
      if (status.error().Is<json::ValueTooLargeError>()) {
        end = errors::Wrap(status.error(), "refusing the remote command's status");
      }
      if (!io::IsEof(status.error()) && !IsTransport(status.error())) {
        log->Debug("failed to decode ctrl command", {{"error", status.error().message()}});
      }
      break;
    }
    log->Debug("received status", {{"status", StatusText(*status)}});
    if (!queue.Put(std::move(*status))) break;
  }
  queue.Close(end);
  log->Debug("ctrl stream stopped");
}

// The terminal-size task: each new size of the console as a resize message.
void SendSizes(const Logger& log, yamux::Stream& ctl, term::SizeMonitor& sizes,
               const context::Context& ctx) {
  log->Debug("ctrl term size emitter starting");
  while (auto size = sizes.Next(ctx)) {
    if (auto err =
            EmitControl(log, ctl, std::nullopt,
                        models::CommandControlResize{.Height = size->height, .Width = size->width},
                        models::kCommandControlTypeResize)) {
      log->Debug("failed to send term size command control", {{"err", err.message()}});
      break;
    }
  }
  log->Debug("ctrl term size emitter stopped");
}

// One copy task between a local stream and a remote one.
struct Pump {
  const char* name;
  io::Reader* from;
  io::Writer* to;
  bool output;
  // Local input's end closes the remote side for writing.
  bool half_close;
};

void RunPump(const Logger& log, const Pump& p, Progress& progress, yamux::Stream& std_stream) {
  const std::string name = p.name;
  log->Debug(name + " piping starting");
  uint64_t copied = 0;
  std::vector<char> buf(32 * 1024);
  for (;;) {
    auto n = p.from->Read(buf.data(), buf.size());
    if (!n.ok()) {
      if (!io::IsEof(n.error())) {
        log->Debug(name + " copy failed", {{"err", n.error().message()}});
      } else if (p.half_close) {
        // A remote program reading a script learns of its end.
        (void)std_stream.CloseWrite();
      }
      break;
    }
    if (*n == 0) continue;
    if (auto err = p.to->Write(std::string_view(buf.data(), *n))) {
      log->Debug(name + " copy failed", {{"err", err.message()}});
      break;
    }
    copied += *n;
    if (p.output) progress.Moved();
  }
  log->Debug(name + " written", {{"bytes", std::to_string(copied)}});
  log->Debug(name + " piping stopped");
  if (p.output) progress.Done();
}

// The main loop: the statuses as they come, the notes of the start and the
// exit, then the output still on its way; the remote exit code as the
// error of a non-zero exit.
errors::Error DrainStatuses(const Logger& log, StatusQueue& queue, Progress& progress,
                            io::Writer* notes_out, bool raw_terminal) {
  // The bracketed lines are drawn on a raw console too; a file that takes
  // standard output gets plain line ends.
  const char* eol = raw_terminal ? "\r\n" : "\n";
  bool exited = false;
  for (;;) {
    auto status = queue.Take();
    if (!status) {
      progress.Drain();
      if (exited) return {};
      return queue.End();
    }
    log->Debug("command status received", {{"status", StatusText(*status)}});
    if (status->Exit) {
      exited = true;
      std::vector<std::string> notes;
      if (!status->Exit->Attached) notes.emplace_back("stdin ignored, process completed too fast");
      if (status->Exit->Code != 0) notes.push_back(fmt::format("exit code {}", status->Exit->Code));
      // The program's last output comes before the notes.
      if (!notes.empty()) progress.Drain();
      if (!notes.empty() && notes_out != nullptr) {
        (void)notes_out->Write(fmt::format("[{}]{}", fmt::join(notes, " | "), eol));
      }
      if (status->Exit->Code != 0) {
        return errors::Error::Make<RemoteExitError>(status->Exit->Code);
      }
    } else if (status->Started && notes_out != nullptr) {
      (void)notes_out->Write(std::string(kStarted) + eol);
    }
  }
}

}  // namespace

errors::Error StreamOptions::remoteExec(const context::Context& ctx, const TTYDescription& tty) {
  // Each id stays one path segment whatever the server put in it.
  const std::string path = fmt::format("/stacks/{}/services/{}/run", urls::PathSegment(stackID),
                                       urls::PathSegment(serviceID));
  auto dialed = Dial(ctx, path, Token);
  if (dialed.err) return dialed.err;
  auto log = logger;
  log->Debug("run command status",
             {{"status code", std::to_string(dialed.response ? dialed.response->status_code : 0)}});
  // The multiplexer runs on the websocket's byte stream, which closes it.
  auto cs = std::make_shared<zeffo::Stream>(dialed.conn);

  // What runs on every way out, in order; the tasks are joined last.
  std::unique_ptr<yamux::Session> session;
  std::shared_ptr<yamux::Stream> control, standard, errstream;
  std::vector<task::Task> tasks;
  auto cancellable = context::WithCancel(ctx);
  const context::Context task_ctx = cancellable.first;
  const context::CancelFunc stop_tasks = cancellable.second;
  StatusQueue queue;
  Progress progress;
  auto* stoppable = dynamic_cast<StoppableReader*>(tty.In);
  auto finish = [&] {
    queue.Abandon();
    for (auto* s : {&errstream, &standard, &control}) {
      if (*s) (void)(*s)->Close();
    }
    if (session) (void)session->Close();
    (void)cs->Close();
    stop_tasks();
    if (state_.term_size_queue) state_.term_size_queue->Stop();
    if (stoppable) stoppable->Stop();
    for (auto& t : tasks) t.Join();
  };
  struct Finally {
    std::function<void()> f;
    ~Finally() { f(); }
  } finally{finish};

  auto started = yamux::Session::Client(cs, Mux);
  if (!started.ok()) return errors::Wrap(started.error(), "failed to open command streamer");
  session = std::move(*started);
  const std::pair<std::shared_ptr<yamux::Stream>*, const char*> opens[] = {
      {&control, "failed to open command control stream"},
      {&standard, "failed to open command std stream"},
      {&errstream, "failed to open command stderr stream"},
  };
  for (auto [slot, what] : opens) {
    auto s = session->Open();
    if (!s.ok()) return errors::Wrap(s.error(), what);
    *slot = *s;
  }

  models::CommandControlOptions options{
      .Raw = tty.Raw,
      .StdErr = Streams.ErrOut != nullptr,
      .StdIn = Streams.In != nullptr,
      .StdOut = Streams.Out != nullptr,
  };
  if (!cmdArgs.empty()) options.Args = cmdArgs;
  if (auto err =
          EmitControl(log, *control, options, std::nullopt, models::kCommandControlTypeOptions)) {
    return err;
  }
  {
    auto text = options.ToJSON();
    log->Debug("command control sent", {{"options", text.ok() ? *text : std::string()}});
  }

  // Every task's start may fail: the tasks started are then joined on the
  // way out like any others.
  auto start = [&](std::string_view what, std::function<void()> body) {
    return tasks.emplace_back().Start(what, std::move(body));
  };
  if (auto err = start("the status reader", [log, &queue, &session, ctl = control] {
        ReadStatuses(log, *ctl, *session, queue);
      })) {
    return err;
  }
  if (state_.term_size_queue != nullptr) {
    if (auto err = start("the terminal size task",
                         [log, ctl = control, sizes = state_.term_size_queue, tctx = task_ctx] {
                           SendSizes(log, *ctl, *sizes, tctx);
                         })) {
      return err;
    }
  }
  std::vector<Pump> pumps;
  if (Streams.In) pumps.push_back({"stdin", tty.In, standard.get(), false, !tty.Raw});
  if (Streams.Out) pumps.push_back({"stdout", standard.get(), Streams.Out, true, false});
  if (Streams.ErrOut) pumps.push_back({"stderr", errstream.get(), Streams.ErrOut, true, false});
  for (const auto& p : pumps) {
    if (p.output) progress.Started();
    if (auto err =
            start(fmt::format("the {} copy", p.name), [log, p, &progress, std_stream = standard] {
              RunPump(log, p, progress, *std_stream);
            })) {
      return err;
    }
  }

  return DrainStatuses(log, queue, progress, Notes, tty.Raw && term::IsTerminal(Streams.OutFd));
}

Dialer RawWSDialer(ostrelcommons::Api api) {
  return [api = std::move(api)](const context::Context& ctx, const std::string& path,
                                const std::string& token) { return api.RawWS(ctx, path, {token}); };
}

errors::Error RunCommand(iostreams::IOStreams& ios, const ostrelcommons::Api& api,
                         const context::Context& ctx, const std::string& token,
                         std::shared_ptr<logging::Structured> logger, const std::string& stack_id,
                         const std::string& service_id, std::vector<std::string> cmd_args) {
  StdinReader in(&ios.In(), ios.In(), ios.InFd());
  StreamOptions o;
  // The remote program's output is the user's own bytes: it passes
  // unmasked, so a held word in it changes nothing.
  o.Streams = {.In = &in,
               .Out = &ios.RawOut(),
               .ErrOut = &ios.RawErr(),
               .InFd = ios.InFd(),
               .OutFd = ios.OutFd()};
  o.Stdin = true;
  o.TTY = true;
  o.Token = token;
  o.logger = std::move(logger);
  o.stackID = stack_id;
  o.serviceID = service_id;
  o.cmdArgs = std::move(cmd_args);
  o.Notes = &ios.Out();
  o.InBuffer = &ios.In();
  o.Dial = RawWSDialer(api);
  return o.run(ctx);
}

}  // namespace services

#include "tests/fake/run_endpoint.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ostrel/models/services.h"
#include "platform/json/decoder.h"
#include "platform/yamux/session.h"

namespace fake {

namespace {

using namespace std::chrono_literals;
namespace models = ostrel::models;

// The largest frame a client may send; a multiplexer's frames are far
// smaller.
constexpr uint64_t kMaxFrame = 1 << 20;

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool ReadFull(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The websocket framing of the server side on the raw socket: the payloads
// of the client's data frames as one byte stream, each write one binary
// frame. Pings are answered, a close is answered and ends the stream. A
// read and a write may run at once.
class FrameConn : public yamux::Conn {
 public:
  explicit FrameConn(int fd) : fd_(fd) {}

  errors::Result<size_t> Read(char* buf, size_t n) override {
    while (left_ == 0) {
      if (closed_) return io::Eof();
      unsigned char h[2];
      if (!ReadFull(fd_, reinterpret_cast<char*>(h), 2)) return io::Eof();
      const int op = h[0] & 0x0F;
      const bool masked = (h[1] & 0x80) != 0;
      uint64_t len = h[1] & 0x7F;
      if (len == 126 || len == 127) {
        unsigned char ext[8];
        size_t k = len == 126 ? 2 : 8;
        if (!ReadFull(fd_, reinterpret_cast<char*>(ext), k)) return io::Eof();
        len = 0;
        for (size_t i = 0; i < k; ++i) len = len << 8 | ext[i];
      }
      if (!masked || len > kMaxFrame) return errors::New("bad websocket frame");
      if (!ReadFull(fd_, reinterpret_cast<char*>(mask_), 4)) return io::Eof();
      pos_ = 0;
      if (op >= 8) {
        std::string payload(len, '\0');
        if (len > 125 || !ReadFull(fd_, payload.data(), len))
          return errors::New("bad control frame");
        Unmask(payload.data(), payload.size());
        if (op == 9) Send(0x8A, payload);
        if (op == 8) {
          Send(0x88, payload.substr(0, 2));
          closed_ = true;
        }
        continue;
      }
      left_ = len;
    }
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, left_));
    ssize_t got = ::read(fd_, buf, k);
    if (got <= 0) return io::Eof();
    Unmask(buf, static_cast<size_t>(got));
    left_ -= static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }

  errors::Error Write(std::string_view data) override {
    if (!Send(0x82, data)) return errors::New("websocket write failed");
    return {};
  }

  errors::Error Close() override {
    ::shutdown(fd_, SHUT_RDWR);
    return {};
  }

 private:
  void Unmask(char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] ^= static_cast<char>(mask_[pos_++ % 4]);
  }

  bool Send(unsigned char first, std::string_view payload) {
    std::string frame(1, static_cast<char>(first));
    const uint64_t n = payload.size();
    if (n < 126) {
      frame += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
      frame += static_cast<char>(126);
      frame += static_cast<char>(n >> 8);
      frame += static_cast<char>(n & 0xFF);
    } else {
      frame += static_cast<char>(127);
      for (int i = 7; i >= 0; --i) frame += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    frame += payload;
    std::lock_guard l(write_mu_);
    return WriteAll(fd_, frame.data(), frame.size());
  }

  const int fd_;
  uint64_t left_ = 0;  // payload bytes of the current frame still to read
  unsigned char mask_[4] = {};
  size_t pos_ = 0;
  bool closed_ = false;
  std::mutex write_mu_;
};

struct Child {
  pid_t pid = -1;
  int in = -1;   // the program's input: the pty master or a pipe
  int out = -1;  // its output: the pty master (dup) or a pipe
  int err = -1;  // its error output with pipes
};

// Starts args in dir; with raw under a pseudo-terminal of the given size.
Child Spawn(const std::vector<std::string>& args, const std::string& dir, bool raw,
            struct winsize size) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child c;
  if (raw) {
    int master = -1;
    c.pid = forkpty(&master, nullptr, nullptr, &size);
    if (c.pid == 0) {
      if (::chdir(dir.c_str()) != 0) _exit(126);
      ::execvp(argv[0], argv.data());
      _exit(127);
    }
    if (c.pid < 0) return c;
    c.in = master;
    c.out = ::dup(master);
    return c;
  }
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return c;
  c.pid = ::fork();
  if (c.pid == 0) {
    ::setpgid(0, 0);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  c.in = in[1];
  c.out = out[0];
  c.err = err[0];
  return c;
}

// Copies a descriptor to a stream until its end (EIO on a pty whose
// program has gone), or until limit bytes went out, when limit is given
// (then it calls cut).
void Pump(int from, yamux::Stream& to, std::optional<size_t> limit = std::nullopt,
          const std::function<void()>& cut = nullptr) {
  char buf[32 * 1024];
  size_t sent = 0;
  for (;;) {
    if (limit && sent >= *limit) {
      cut();
      return;
    }
    size_t want = limit ? std::min(sizeof buf, *limit - sent) : sizeof buf;
    ssize_t n = ::read(from, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || to.Write(std::string_view(buf, static_cast<size_t>(n)))) return;
    sent += static_cast<size_t>(n);
  }
}

// A stream's reads, also told to a listener.
class TeeReader : public io::Reader {
 public:
  TeeReader(io::Reader& from, const std::function<void(std::string_view)>& to)
      : from_(from), to_(to) {}
  errors::Result<size_t> Read(char* p, size_t n) override {
    auto got = from_.Read(p, n);
    if (got.ok() && *got > 0 && to_) to_(std::string_view(p, *got));
    return got;
  }

 private:
  io::Reader& from_;
  const std::function<void(std::string_view)>& to_;
};

std::string StatusJSON(const models::CommandStatus& s) {
  auto j = s.ToJSON();
  return j.ok() ? *j : "{}";
}

}  // namespace

void ServeRun(int fd, const RunOptions& options) {
  // A frame's header and body go out as two writes: the body must not wait
  // for the header's acknowledgement.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto conn = std::make_shared<FrameConn>(fd);
  yamux::Config cfg;
  cfg.enable_keepalive = false;
  auto session = yamux::Session::Server(conn, cfg);
  if (!session.ok()) return;
  auto& sess = **session;
  auto [ctx, cancel] = context::WithTimeout(context::Background(), 10s);
  std::shared_ptr<yamux::Stream> ctl, std_stream, err_stream;
  for (auto* s : {&ctl, &std_stream, &err_stream}) {
    auto a = sess.Accept(ctx);
    if (!a.ok()) return;
    *s = *a;
  }
  cancel();

  TeeReader control(*ctl, options.on_control);
  json::Decoder decoder(control, 64 * 1024);
  models::CommandControl first;
  auto v = decoder.Next();
  if (!v.ok() || first.FromValue(*v) || !first.Options ||
      first.Type != models::kCommandControlTypeOptions) {
    return;
  }
  const models::CommandControlOptions opts = *first.Options;
  std::vector<std::string> args = opts.Args.value_or(std::vector<std::string>{});
  if (args.empty()) args = {"/bin/sh"};

  // A client with a console sends its size right after the options; the
  // program starts with it when it comes soon.
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 24;
  std::unique_ptr<json::Decoder> rest;
  if (opts.Raw) {
    ctl->SetReadDeadline(std::chrono::steady_clock::now() + 500ms);
    models::CommandControl m;
    auto r = decoder.Next();
    ctl->SetReadDeadline({});
    if (r.ok() && !m.FromValue(*r) && m.Resize) {
      size.ws_col = static_cast<unsigned short>(m.Resize->Width);
      size.ws_row = static_cast<unsigned short>(m.Resize->Height);
    }
  }
  // After a time-out the first decoder has failed; nothing was held back.
  rest = std::make_unique<json::Decoder>(control, 64 * 1024);

  std::string dir = options.workdir;
  bool own_dir = false;
  if (dir.empty()) {
    char tmpl[] = "/tmp/fake-run-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    own_dir = true;
  }
  Child child = Spawn(args, dir, opts.Raw, size);
  if (child.pid < 0) return;

  // A thread that cannot start ends the run: the program is killed and
  // the connection closed without a status, as a lost connection would.
  bool started = true;
  auto start = [&started](std::vector<std::thread>& into, std::function<void()> body) {
    if (!started) return;
    try {
      into.emplace_back(std::move(body));
    } catch (const std::system_error&) {
      started = false;
    }
  };
  std::vector<std::thread> tasks, pumps;
  // Sizes after the first.
  start(tasks, [&] {
    for (;;) {
      auto r = rest->Next();
      if (!r.ok()) return;
      models::CommandControl m;
      if (m.FromValue(*r) || !m.Resize || !opts.Raw) continue;
      struct winsize ws {};
      ws.ws_col = static_cast<unsigned short>(m.Resize->Width);
      ws.ws_row = static_cast<unsigned short>(m.Resize->Height);
      ::ioctl(child.in, TIOCSWINSZ, &ws);
    }
  });
  // Input; its end closes the program's input (a terminal has no end).
  start(tasks, [&] {
    // A program that stopped reading makes writes fail with EPIPE, not
    // end the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    char buf[32 * 1024];
    bool open = true;
    for (;;) {
      auto n = std_stream->Read(buf, sizeof buf);
      if (!n.ok()) break;
      for (size_t done = 0; open && done < *n;) {
        ssize_t k = ::write(child.in, buf + done, *n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) open = false;
        if (k > 0) done += static_cast<size_t>(k);
      }
    }
    if (!opts.Raw) ::close(child.in);
  });
  if (opts.Raw && started) {
    (void)ctl->Write(StatusJSON({.Started = true}));
  }
  start(pumps, [&] {
    Pump(child.out, *std_stream, options.drop_after_output, [&] {
      // The output already written reaches the client first.
      std::this_thread::sleep_for(100ms);
      ::shutdown(fd, SHUT_RDWR);
    });
  });
  if (child.err >= 0) start(pumps, [&] { Pump(child.err, *err_stream); });
  // A client that goes away takes its program along.
  std::atomic<bool> exited{false};
  start(pumps, [&] {
    while (!exited) {
      if (sess.WaitClosed(100ms)) {
        ::kill(opts.Raw ? child.pid : -child.pid, SIGKILL);
        return;
      }
    }
  });
  if (!started) ::kill(opts.Raw ? child.pid : -child.pid, SIGKILL);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  exited = true;
  for (auto& t : pumps) t.join();
  if (started) {
    (void)std_stream->CloseWrite();
    (void)err_stream->CloseWrite();
    int64_t code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    (void)ctl->Write(StatusJSON(
        {.Exit = models::CommandExit{.Attached = opts.StdIn, .Code = code}, .Started = false}));
    (void)ctl->CloseWrite();
    // The client closes once it has the status.
    sess.WaitClosed(10s);
  }
  (void)sess.Close();
  for (auto& t : tasks) t.join();
  if (opts.Raw) {
    ::close(child.in);
  }
  ::close(child.out);
  if (child.err >= 0) ::close(child.err);
  if (own_dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

}  // namespace fake

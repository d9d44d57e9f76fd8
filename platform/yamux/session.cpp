#include "platform/yamux/session.h"

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/task/task.h"

namespace yamux {

using Clock = std::chrono::steady_clock;

namespace {

// Answers to the peer (pongs, refusals of its streams) are dropped past this
// many queued frames, so a peer that sends but never reads cannot make the
// queue grow without end.
constexpr size_t kMaxQueuedAnswers = 1024;

errors::Error Proto(std::string detail) {
  return errors::Error::Make<ProtocolError>(std::move(detail));
}

// Reads whole units off the connection, through a buffer so that small
// headers do not cost a read each on a plain socket.
class FrameReader {
 public:
  explicit FrameReader(io::Reader& src) : src_(src), buf_(64 * 1024) {}

  errors::Error ReadFull(char* dst, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (pos_ < end_) {
        size_t k = std::min(n - got, end_ - pos_);
        std::memcpy(dst + got, buf_.data() + pos_, k);
        pos_ += k;
        got += k;
        continue;
      }
      // Bodies go straight to their destination: a read asks no more than
      // the unit still needs, so nothing of the next unit is taken.
      bool direct = n - got >= kDirect;
      auto r = direct ? src_.Read(dst + got, n - got) : src_.Read(buf_.data(), buf_.size());
      if (!r.ok()) {
        if (io::IsEof(r.error()) && got > 0) return io::UnexpectedEof();
        return r.error();
      }
      if (direct) {
        got += *r;
      } else {
        pos_ = 0;
        end_ = *r;
      }
    }
    return {};
  }

  errors::Error Skip(size_t n) {
    char scratch[4096];
    while (n > 0) {
      size_t k = std::min(n, sizeof scratch);
      if (auto err = ReadFull(scratch, k)) return err;
      n -= k;
    }
    return {};
  }

 private:
  static constexpr size_t kDirect = 1024;
  io::Reader& src_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

struct SendResult {
  bool taken = false;  // the send task is writing it
  bool done = false;
  errors::Error err;
};

struct Pending {
  EncodedHeader header;
  std::string body;
  std::shared_ptr<SendResult> result;  // null when nobody waits
};

}  // namespace

struct Stream::State {
  bool inflight = false;     // our opening not yet acknowledged
  bool local_fin = false;    // we sent FIN
  bool remote_fin = false;   // the peer sent FIN
  bool read_closed = false;  // Close was called: incoming data is dropped
  bool reset = false;
  bool removed = false;  // no longer in the session's table
  uint64_t send_window = kInitialStreamWindow;
  uint32_t recv_window = kInitialStreamWindow;
  size_t buffered = 0;
  std::deque<std::string> chunks;
  size_t head = 0;  // bytes of chunks.front() already handed out
  TimePoint read_deadline{};
  TimePoint write_deadline{};
  std::condition_variable read_cv;
  std::condition_variable write_cv;
};

class Session::Impl {
 public:
  using TimePoint = Stream::TimePoint;

  Impl(std::shared_ptr<Conn> conn, const Config& cfg, bool client)
      : cfg_(cfg), conn_(std::move(conn)), client_(client), next_id_(client ? 1 : 2) {}

  // The tasks hold the session, so one that a stuck connection keeps from
  // ending can be left behind by Close safely. A task that cannot start
  // (no thread left) ends the session before anybody has it: the tasks
  // started are stopped and joined, since a joinable thread left in the
  // session would end the process when the session goes.
  errors::Error Start(const std::shared_ptr<Impl>& self) {
    self_ = self;
    running_ = cfg_.enable_keepalive ? 3 : 2;
    errors::Error err = recv_thread_.Start("the session", [self] {
      self->RecvLoop();
      self->TaskEnded();
    });
    if (!err) {
      err = send_thread_.Start("the session", [self] {
        self->SendLoop();
        self->TaskEnded();
      });
    }
    if (!err && cfg_.enable_keepalive) {
      err = keepalive_thread_.Start("the session", [self] {
        self->KeepAliveLoop();
        self->TaskEnded();
      });
    }
    if (!err) return {};
    Exit(err);
    for (auto* t : {&recv_thread_, &send_thread_, &closer_thread_}) t->Join();
    return err;
  }

  // --- public operations -------------------------------------------------

  errors::Result<std::shared_ptr<Stream>> Open() {
    std::unique_lock l(mu_);
    for (;;) {
      if (shutdown_) return ShutdownError();
      if (remote_goaway_) return errors::Error::Make<RemoteGoAwayError>();
      if (syn_inflight_ < cfg_.accept_backlog) break;
      open_cv_.wait(l);
    }
    if (next_id_ > UINT32_MAX) return errors::Error::Make<StreamsExhaustedError>();
    auto id = static_cast<uint32_t>(next_id_);
    next_id_ += 2;
    auto s = std::make_shared<Stream>(self_.lock(), id);
    auto& st = *s->st_;
    st.inflight = true;
    ++syn_inflight_;
    uint32_t delta = cfg_.max_stream_window_size - kInitialStreamWindow;
    st.recv_window += delta;
    streams_[id] = s;
    auto r = std::make_shared<SendResult>();
    Enqueue({.type = FrameType::kWindowUpdate, .flags = kFlagSyn, .stream_id = id, .length = delta},
            {}, r);
    if (auto err = WaitSent(l, r)) {
      st.reset = true;
      Remove(*s);
      return err;
    }
    return s;
  }

  errors::Result<std::shared_ptr<Stream>> Accept(const context::Context& ctx) {
    auto weak = self_;
    auto reg = ctx.OnDone([weak] {
      if (auto self = weak.lock()) {
        std::lock_guard l(self->mu_);
        self->accept_cv_.notify_all();
      }
    });
    std::unique_lock l(mu_);
    for (;;) {
      if (!accept_queue_.empty()) {
        auto s = accept_queue_.front();
        accept_queue_.pop_front();
        uint32_t delta = cfg_.max_stream_window_size - kInitialStreamWindow;
        s->st_->recv_window += delta;
        Enqueue({.type = FrameType::kWindowUpdate,
                 .flags = kFlagAck,
                 .stream_id = s->ID(),
                 .length = delta},
                {}, nullptr);
        return s;
      }
      if (shutdown_) return ShutdownError();
      if (auto err = ctx.Err()) return err;
      accept_cv_.wait(l);
    }
  }

  errors::Result<std::chrono::nanoseconds> Ping() {
    std::unique_lock l(mu_);
    if (shutdown_) return ShutdownError();
    uint32_t id = next_ping_id_++;
    auto answered = std::make_shared<bool>(false);
    pings_[id] = answered;
    auto start = Clock::now();
    Enqueue({.type = FrameType::kPing, .flags = kFlagSyn, .stream_id = 0, .length = id}, {},
            nullptr);
    ping_cv_.wait_until(l, start + cfg_.connection_write_timeout,
                        [&] { return *answered || shutdown_; });
    if (*answered)
      return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    pings_.erase(id);
    if (shutdown_) return ShutdownError();
    return errors::Error::Make<TimeoutError>();
  }

  errors::Error GoAway() {
    std::unique_lock l(mu_);
    if (shutdown_) return ShutdownError();
    local_goaway_ = true;
    auto r = std::make_shared<SendResult>();
    Enqueue({.type = FrameType::kGoAway, .length = kGoAwayNormal}, {}, r);
    return WaitSent(l, r);
  }

  void Close() {
    {
      std::unique_lock l(mu_);
      if (!shutdown_) {
        local_goaway_ = true;
        auto r = std::make_shared<SendResult>();
        Enqueue({.type = FrameType::kGoAway, .length = kGoAwayNormal}, {}, r);
        (void)WaitSent(l, r);
      }
    }
    Exit({});
    // A connection whose close does not make its pending read and write
    // return would keep the tasks forever; Close does not wait for them
    // longer than the write time-out.
    std::lock_guard j(join_mu_);
    bool ended;
    {
      std::unique_lock l(mu_);
      ended = tasks_cv_.wait_for(l, cfg_.connection_write_timeout, [&] { return running_ == 0; });
    }
    for (auto* t : {&recv_thread_, &send_thread_, &keepalive_thread_, &closer_thread_}) {
      if (ended) {
        t->Join();
      } else {
        t->Detach();  // each holds the session
      }
    }
  }

  bool IsClosed() const {
    std::lock_guard l(mu_);
    return shutdown_;
  }

  bool WaitClosed(Clock::duration timeout) const {
    std::unique_lock l(mu_);
    return closed_cv_.wait_for(l, timeout, [&] { return shutdown_; });
  }

  errors::Error Err() const {
    std::lock_guard l(mu_);
    return shutdown_err_;
  }

  size_t NumStreams() const {
    std::lock_guard l(mu_);
    return streams_.size();
  }

  // --- stream operations (called by Stream) ------------------------------

  errors::Result<size_t> Read(Stream& s, char* buf, size_t n) {
    std::unique_lock l(mu_);
    auto& st = *s.st_;
    for (;;) {
      if (st.read_closed) return errors::Error::Make<StreamClosedError>();
      if (st.reset) return errors::Error::Make<StreamResetError>();
      if (n == 0) return size_t{0};
      if (st.buffered > 0) {
        size_t k = 0;
        while (k < n && !st.chunks.empty()) {
          auto& c = st.chunks.front();
          size_t m = std::min(n - k, c.size() - st.head);
          std::memcpy(buf + k, c.data() + st.head, m);
          k += m;
          st.head += m;
          if (st.head == c.size()) {
            st.chunks.pop_front();
            st.head = 0;
          }
        }
        st.buffered -= k;
        MaybeGrantWindow(s);
        return k;
      }
      if (st.remote_fin) return io::Eof();
      if (shutdown_) return ShutdownError();
      if (!WaitUntil(l, st.read_cv, st.read_deadline)) return errors::Error::Make<TimeoutError>();
    }
  }

  errors::Error Write(Stream& s, std::string_view data) {
    std::unique_lock l(mu_);
    auto& st = *s.st_;
    size_t done = 0;
    while (done < data.size()) {
      for (;;) {
        if (st.local_fin || st.read_closed) return errors::Error::Make<StreamClosedError>();
        if (st.reset) return errors::Error::Make<StreamResetError>();
        if (shutdown_) return ShutdownError();
        if (st.send_window > 0) break;
        if (!WaitUntil(l, st.write_cv, st.write_deadline)) {
          return errors::Error::Make<TimeoutError>();
        }
      }
      auto k = static_cast<uint32_t>(std::min<uint64_t>(st.send_window, data.size() - done));
      st.send_window -= k;
      auto r = std::make_shared<SendResult>();
      Enqueue({.type = FrameType::kData, .stream_id = s.ID(), .length = k},
              std::string(data.substr(done, k)), r);
      if (auto err = WaitSent(l, r)) return err;
      done += k;
    }
    return {};
  }

  errors::Error CloseWrite(Stream& s) {
    std::unique_lock l(mu_);
    return CloseWriteLocked(l, s);
  }

  errors::Error CloseStream(Stream& s) {
    std::unique_lock l(mu_);
    auto& st = *s.st_;
    if (st.read_closed) return {};
    st.read_closed = true;
    // What nobody will read is given back to the peer as window.
    st.chunks.clear();
    st.head = 0;
    st.buffered = 0;
    MaybeGrantWindow(s);
    st.read_cv.notify_all();
    return CloseWriteLocked(l, s);
  }

  errors::Error Reset(Stream& s) {
    std::lock_guard l(mu_);
    auto& st = *s.st_;
    if (st.reset || st.removed || shutdown_) return {};
    st.reset = true;
    Enqueue({.type = FrameType::kWindowUpdate, .flags = kFlagRst, .stream_id = s.ID()}, {},
            nullptr);
    Remove(s);
    st.read_cv.notify_all();
    st.write_cv.notify_all();
    return {};
  }

  void SetDeadlines(Stream& s, const TimePoint* read, const TimePoint* write) {
    std::lock_guard l(mu_);
    auto& st = *s.st_;
    if (read) {
      st.read_deadline = *read;
      st.read_cv.notify_all();
    }
    if (write) {
      st.write_deadline = *write;
      st.write_cv.notify_all();
    }
  }

  uint64_t SendWindow(const Stream& s) const {
    std::lock_guard l(mu_);
    return s.st_->send_window;
  }

 private:
  errors::Error ShutdownError() const {
    return errors::Error::Make<SessionShutdownError>(shutdown_err_);
  }

  template <class... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) {
    if (!cfg_.log_output) return;
    (void)cfg_.log_output->Write("yamux: " + fmt::format(format, std::forward<Args>(args)...) +
                                 "\n");
  }

  // Waits on cv until notified; false once the deadline (if any) has passed.
  static bool WaitUntil(std::unique_lock<std::mutex>& l, std::condition_variable& cv,
                        TimePoint deadline) {
    if (deadline == TimePoint{}) {
      cv.wait(l);
      return true;
    }
    if (Clock::now() >= deadline) return false;
    cv.wait_until(l, deadline);
    return true;
  }

  // Requires mu_.
  void Enqueue(const Header& h, std::string body, std::shared_ptr<SendResult> r) {
    send_queue_.push_back({EncodeHeader(h), std::move(body), std::move(r)});
    send_cv_.notify_one();
  }

  // Requires mu_. An answer the peer asked for; dropped when the queue is
  // already long.
  void EnqueueAnswer(const Header& h) {
    if (send_queue_.size() >= kMaxQueuedAnswers) {
      Logf("dropping an answer to the peer ({}), the send queue is full", Describe(h));
      return;
    }
    Enqueue(h, {}, nullptr);
  }

  // Waits until the frame went out, the session ended or the write
  // time-out passed. A frame the send task is writing when the session
  // ends reports how its write went: it may well have reached the peer.
  errors::Error WaitSent(std::unique_lock<std::mutex>& l, const std::shared_ptr<SendResult>& r) {
    sent_cv_.wait_until(l, Clock::now() + cfg_.connection_write_timeout,
                        [&] { return r->done || (shutdown_ && !r->taken); });
    if (r->done) return r->err;
    if (shutdown_) return ShutdownError();
    return errors::Error::Make<ConnectionWriteTimeoutError>();
  }

  errors::Error CloseWriteLocked(std::unique_lock<std::mutex>& l, Stream& s) {
    auto& st = *s.st_;
    if (st.local_fin || st.reset || shutdown_) return {};
    st.local_fin = true;
    st.write_cv.notify_all();
    auto r = std::make_shared<SendResult>();
    Enqueue({.type = FrameType::kWindowUpdate, .flags = kFlagFin, .stream_id = s.ID()}, {}, r);
    if (st.remote_fin) Remove(s);
    return WaitSent(l, r);
  }

  // Requires mu_. Sends a window update once the reader has consumed at
  // least half the window since the last one.
  void MaybeGrantWindow(Stream& s) {
    auto& st = *s.st_;
    if (st.reset || st.remote_fin || shutdown_) return;
    uint64_t max = cfg_.max_stream_window_size;
    uint64_t held = st.buffered + st.recv_window;
    if (held >= max) return;
    auto delta = static_cast<uint32_t>(max - held);
    if (delta < max / 2) return;
    st.recv_window += delta;
    Enqueue({.type = FrameType::kWindowUpdate, .stream_id = s.ID(), .length = delta}, {}, nullptr);
  }

  // Requires mu_. Takes the stream out of the table once both sides are
  // done with it (or it was reset).
  void Remove(Stream& s) {
    auto& st = *s.st_;
    if (st.removed) return;
    st.removed = true;
    if (st.inflight) {
      st.inflight = false;
      --syn_inflight_;
      open_cv_.notify_all();
    }
    streams_.erase(s.ID());
  }

  // Requires mu_.
  void ProcessFlags(Stream& s, uint16_t flags) {
    auto& st = *s.st_;
    if (flags & kFlagAck) {
      if (st.inflight) {
        st.inflight = false;
        --syn_inflight_;
        open_cv_.notify_all();
      }
    }
    if ((flags & kFlagFin) && !st.remote_fin) {
      st.remote_fin = true;
      st.read_cv.notify_all();
      if (st.local_fin) Remove(s);
    }
    if ((flags & kFlagRst) && !st.reset) {
      st.reset = true;
      st.read_cv.notify_all();
      st.write_cv.notify_all();
      Remove(s);
      auto it = std::find_if(accept_queue_.begin(), accept_queue_.end(),
                             [&](const auto& q) { return q.get() == &s; });
      if (it != accept_queue_.end()) accept_queue_.erase(it);
    }
  }

  // Ends the session: wakes every waiter and closes the connection. The
  // first reason sticks. Never blocks, unless no thread is left to close
  // the connection.
  void Exit(errors::Error reason) {
    bool close_here = false;
    {
      std::lock_guard l(mu_);
      if (shutdown_) return;
      shutdown_ = true;
      shutdown_err_ = std::move(reason);
      if (shutdown_err_) Logf("session ended: {}", shutdown_err_.message());
      for (auto& [id, s] : streams_) {
        s->st_->read_cv.notify_all();
        s->st_->write_cv.notify_all();
      }
      // The table holds the streams, and they hold the session.
      streams_.clear();
      accept_queue_.clear();
      send_cv_.notify_all();
      sent_cv_.notify_all();
      accept_cv_.notify_all();
      open_cv_.notify_all();
      ping_cv_.notify_all();
      closed_cv_.notify_all();
      keepalive_cv_.notify_all();
      // Closed from a task of its own: whoever ends the session (a stream
      // user, the keep-alive) never waits on the connection.
      ++running_;
      if (closer_thread_.Start("the session's close", [self = self_.lock()] {
            (void)self->conn_->Close();
            self->TaskEnded();
          })) {
        --running_;
        close_here = true;
      }
    }
    if (close_here) (void)conn_->Close();
  }

  void TaskEnded() {
    std::lock_guard l(mu_);
    --running_;
    tasks_cv_.notify_all();
  }

  // A protocol fault of the peer: tell it with a go-away, then end.
  void ProtocolFault(errors::Error err) {
    {
      std::unique_lock l(mu_);
      if (!shutdown_) {
        Logf("{}", err.message());
        auto r = std::make_shared<SendResult>();
        Enqueue({.type = FrameType::kGoAway, .length = kGoAwayProtocolError}, {}, r);
        (void)WaitSent(l, r);
      }
    }
    Exit(std::move(err));
  }

  // --- tasks ---------------------------------------------------------------

  void SendLoop() {
    for (;;) {
      Pending p;
      {
        std::unique_lock l(mu_);
        send_cv_.wait(l, [&] { return !send_queue_.empty() || shutdown_; });
        if (shutdown_) {
          send_queue_.clear();
          return;
        }
        p = std::move(send_queue_.front());
        send_queue_.pop_front();
        if (p.result) p.result->taken = true;
      }
      // Header and body go out as two writes; the peer reads a byte stream.
      auto err = conn_->Write(std::string_view(p.header.data(), p.header.size()));
      if (!err && !p.body.empty()) err = conn_->Write(p.body);
      if (err) err = errors::Wrap(err, "connection write");
      {
        std::lock_guard l(mu_);
        if (p.result) {
          p.result->done = true;
          p.result->err = err;
        }
        sent_cv_.notify_all();
      }
      if (err) {
        Exit(err);
        return;
      }
    }
  }

  void RecvLoop() {
    FrameReader in(*conn_);
    for (;;) {
      char raw[kHeaderSize];
      if (auto err = in.ReadFull(raw, sizeof raw)) {
        Exit(ConnError(err));
        return;
      }
      auto h = DecodeHeader(std::string_view(raw, sizeof raw));
      if (!h.ok()) {
        ProtocolFault(h.error());
        return;
      }
      errors::Error err;
      switch (h->type) {
        case FrameType::kData:
        case FrameType::kWindowUpdate:
          err = HandleStreamFrame(in, *h);
          break;
        case FrameType::kPing:
          HandlePing(*h);
          break;
        case FrameType::kGoAway:
          err = HandleGoAway(*h);
          break;
      }
      if (err) {
        if (err.Is<ProtocolError>()) {
          ProtocolFault(err);
        } else {
          Exit(err);
        }
        return;
      }
    }
  }

  static errors::Error ConnError(const errors::Error& err) {
    if (io::IsEof(err)) return errors::New("connection closed by the peer");
    return errors::Wrap(err, "connection read");
  }

  void KeepAliveLoop() {
    std::unique_lock l(mu_);
    for (;;) {
      if (keepalive_cv_.wait_for(l, cfg_.keepalive_interval, [&] { return shutdown_; })) return;
      l.unlock();
      auto rtt = Ping();
      if (!rtt.ok() && rtt.error().Is<TimeoutError>()) {
        Exit(errors::Error::Make<KeepAliveTimeoutError>());
        return;
      }
      l.lock();
    }
  }

  errors::Error HandleStreamFrame(FrameReader& in, const Header& h) {
    const uint32_t id = h.stream_id;
    const bool data = h.type == FrameType::kData;
    std::shared_ptr<Stream> s;
    {
      std::lock_guard l(mu_);
      if (id == 0) return Proto(fmt::format("{} on stream 0", Describe(h)));
      if (h.Has(kFlagSyn)) {
        if (IsLocalID(id)) {
          return Proto(
              fmt::format("peer opened stream {} with a {} id", id, client_ ? "client" : "server"));
        }
        if (id <= highest_remote_id_) return Proto(fmt::format("duplicate stream {}", id));
        highest_remote_id_ = id;
        if (local_goaway_ || accept_queue_.size() >= static_cast<size_t>(cfg_.accept_backlog)) {
          Logf("refusing stream {}: {}", id, local_goaway_ ? "going away" : "backlog full");
          EnqueueAnswer({.type = FrameType::kWindowUpdate, .flags = kFlagRst, .stream_id = id});
          s = nullptr;
        } else {
          s = std::make_shared<Stream>(self_.lock(), id);
          streams_[id] = s;
          accept_queue_.push_back(s);
          accept_cv_.notify_all();
        }
      } else {
        auto it = streams_.find(id);
        if (it != streams_.end()) {
          s = it->second;
        } else {
          // A stream that existed and is gone (closed or reset) may still
          // see frames sent before the peer learned of it; one that never
          // existed is a fault.
          bool known = IsLocalID(id) ? id < next_id_ : id <= highest_remote_id_;
          if (!known) return Proto(fmt::format("{} for unknown stream", Describe(h)));
        }
      }
      if (s) {
        auto& st = *s->st_;
        // A FIN counts only after the data it came with is in the buffer:
        // a reader must not see the end before the last bytes.
        const uint16_t fin = h.flags & kFlagFin;
        ProcessFlags(*s, h.flags & ~kFlagFin);
        if (!data || h.length == 0) {
          if (!data) {
            st.send_window += h.length;
            st.write_cv.notify_all();
          }
          ProcessFlags(*s, fin);
          return {};
        }
        if (!st.reset) {
          if (h.length > st.recv_window) {
            return Proto(fmt::format("receive window exceeded on stream {} ({} bytes, {} open)", id,
                                     h.length, st.recv_window));
          }
          st.recv_window -= h.length;
        } else {
          s = nullptr;
        }
      }
    }
    if (!data || h.length == 0) return {};
    if (!s) {
      if (auto err = in.Skip(h.length)) return ConnError(err);
      return {};
    }
    std::string body(h.length, '\0');
    if (auto err = in.ReadFull(body.data(), body.size())) return ConnError(err);
    std::lock_guard l(mu_);
    auto& st = *s->st_;
    if (st.reset) return {};
    if (st.read_closed) {
      MaybeGrantWindow(*s);
    } else {
      st.buffered += body.size();
      st.chunks.push_back(std::move(body));
      st.read_cv.notify_all();
    }
    ProcessFlags(*s, h.flags & kFlagFin);
    return {};
  }

  void HandlePing(const Header& h) {
    std::lock_guard l(mu_);
    if (h.Has(kFlagSyn)) {
      EnqueueAnswer({.type = FrameType::kPing, .flags = kFlagAck, .length = h.length});
      return;
    }
    auto it = pings_.find(h.length);
    if (it == pings_.end()) return;
    *it->second = true;
    pings_.erase(it);
    ping_cv_.notify_all();
  }

  errors::Error HandleGoAway(const Header& h) {
    if (h.length != kGoAwayNormal) return errors::Error::Make<RemoteErrorGoAwayError>(h.length);
    std::lock_guard l(mu_);
    remote_goaway_ = true;
    open_cv_.notify_all();
    return {};
  }

  // Client ids are odd; the server's are even.
  bool IsLocalID(uint32_t id) const { return (id % 2 == 1) == client_; }

  const Config cfg_;
  const std::shared_ptr<Conn> conn_;
  const bool client_;
  std::weak_ptr<Impl> self_;

  mutable std::mutex mu_;
  bool shutdown_ = false;
  errors::Error shutdown_err_;
  bool local_goaway_ = false;
  bool remote_goaway_ = false;
  uint64_t next_id_;
  uint32_t highest_remote_id_ = 0;
  int syn_inflight_ = 0;
  std::map<uint32_t, std::shared_ptr<Stream>> streams_;
  std::deque<std::shared_ptr<Stream>> accept_queue_;
  std::deque<Pending> send_queue_;
  uint32_t next_ping_id_ = 0;
  std::map<uint32_t, std::shared_ptr<bool>> pings_;

  std::condition_variable send_cv_;  // the send task waits for frames
  std::condition_variable sent_cv_;  // a frame went out
  std::condition_variable accept_cv_;
  std::condition_variable open_cv_;
  std::condition_variable ping_cv_;
  mutable std::condition_variable closed_cv_;
  std::condition_variable keepalive_cv_;

  std::mutex join_mu_;
  int running_ = 0;  // tasks not yet ended
  std::condition_variable tasks_cv_;
  task::Task recv_thread_;
  task::Task send_thread_;
  task::Task keepalive_thread_;
  task::Task closer_thread_;
};

// --- Config ------------------------------------------------------------------

Config DefaultConfig() { return Config{}; }

errors::Error VerifyConfig(const Config& c) {
  if (c.accept_backlog <= 0) return errors::New("backlog must be positive");
  if (c.enable_keepalive && c.keepalive_interval.count() <= 0) {
    return errors::New("keep-alive interval must be positive");
  }
  if (c.connection_write_timeout.count() <= 0) {
    return errors::New("connection write timeout must be positive");
  }
  if (c.max_stream_window_size < kInitialStreamWindow) {
    return errors::Errorf("max stream window must be at least {}", kInitialStreamWindow);
  }
  return {};
}

// --- Session -----------------------------------------------------------------

errors::Result<std::unique_ptr<Session>> Session::Start(std::shared_ptr<Conn> conn,
                                                        const Config& config, bool client) {
  if (!conn) return errors::New("no connection");
  if (auto err = VerifyConfig(config)) return err;
  auto impl = std::make_shared<Impl>(std::move(conn), config, client);
  if (auto err = impl->Start(impl)) return err;
  return std::unique_ptr<Session>(new Session(std::move(impl)));
}

errors::Result<std::unique_ptr<Session>> Session::Client(std::shared_ptr<Conn> conn,
                                                         const Config& config) {
  return Start(std::move(conn), config, true);
}

errors::Result<std::unique_ptr<Session>> Session::Server(std::shared_ptr<Conn> conn,
                                                         const Config& config) {
  return Start(std::move(conn), config, false);
}

Session::~Session() { (void)Close(); }

errors::Result<std::shared_ptr<Stream>> Session::Open() { return impl_->Open(); }

errors::Result<std::shared_ptr<Stream>> Session::Accept(const context::Context& ctx) {
  return impl_->Accept(ctx);
}

errors::Result<std::chrono::nanoseconds> Session::Ping() { return impl_->Ping(); }

errors::Error Session::GoAway() { return impl_->GoAway(); }

errors::Error Session::Close() {
  impl_->Close();
  return {};
}

bool Session::IsClosed() const { return impl_->IsClosed(); }

bool Session::WaitClosed(std::chrono::steady_clock::duration timeout) const {
  return impl_->WaitClosed(timeout);
}

errors::Error Session::Err() const { return impl_->Err(); }

size_t Session::NumStreams() const { return impl_->NumStreams(); }

// --- Stream ------------------------------------------------------------------

Stream::Stream(std::shared_ptr<Session::Impl> session, uint32_t id)
    : session_(std::move(session)), id_(id), st_(std::make_unique<State>()) {}

Stream::~Stream() = default;

errors::Result<size_t> Stream::Read(char* buf, size_t n) { return session_->Read(*this, buf, n); }

errors::Error Stream::Write(std::string_view data) { return session_->Write(*this, data); }

errors::Error Stream::CloseWrite() { return session_->CloseWrite(*this); }

errors::Error Stream::Close() { return session_->CloseStream(*this); }

errors::Error Stream::Reset() { return session_->Reset(*this); }

void Stream::SetDeadline(TimePoint t) { session_->SetDeadlines(*this, &t, &t); }

void Stream::SetReadDeadline(TimePoint t) { session_->SetDeadlines(*this, &t, nullptr); }

void Stream::SetWriteDeadline(TimePoint t) { session_->SetDeadlines(*this, nullptr, &t); }

uint64_t Stream::SendWindow() const { return session_->SendWindow(*this); }

}  // namespace yamux

// Boost.Beast back-end of the HTTP client: each connection on its own I/O
// context, taken from the process's pool of idle ones when one is there
// and given back when its reply was read whole. Nothing runs in the
// background: whichever thread waits for the exchange (Do for the headers,
// Read for the body) runs the context one step at a time and looks at the
// limits, the context and a Close from another thread between steps; Close
// and the context wake a waiting step by posting to it.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/http/backend.h"
#include "platform/http/conn_beast.h"
#include "platform/http/dial_beast.h"
#include "platform/http/limits.h"
#include "platform/http/reply_parser_beast.h"
#include "platform/http/roundtrip.h"

namespace http::detail {
namespace {

namespace net = dial::net;
namespace beast = dial::beast;
namespace bhttp = beast::http;
using Clock = std::chrono::steady_clock;

// The header block's limit (limits.h) and the parser's own on a folded
// field, 4 KiB, bound the work before the body.
constexpr size_t kReadSize = 256 << 10;
// Past the header block only a chunk-size line (with its extensions) or a
// trailer waits unparsed; more than this of it is not a reply to read.
constexpr size_t kUnparsedLimit = 1 << 20;
// Interim (1xx) replies taken before the final one.
constexpr int kMaxInterim = 5;

// Body bytes go into the read's own buffer while one waits (up to its
// room), the rest into *sink.
class Parser : public ReplyParser {
 public:
  std::string* sink = nullptr;
  char* direct = nullptr;
  size_t direct_room = 0, direct_got = 0;

 private:
  void Put(beast::string_view body) override {
    size_t k = std::min(body.size(), direct_room - direct_got);
    if (k > 0) std::memcpy(direct + direct_got, body.data(), k);
    direct_got += k;
    sink->append(body.data() + k, body.size() - k);
  }
};

errors::Error ParseError(const Parser& parser, const beast::error_code& ec) {
  if (parser.field_too_large) return errors::New("http: " + FieldTooLargeError().message());
  if (ec == bhttp::error::header_limit) {
    return errors::New(
        "http: response headers too large (over 1 MiB, or a folded field over 4 KiB)");
  }
  if (ec == bhttp::error::partial_message) return errors::New("unexpected EOF");
  return errors::New("malformed HTTP response: " + ec.message());
}

// Shared with the context's callback, which may outlive the exchange.
struct Waker {
  std::mutex mu;
  net::io_context* ioc = nullptr;
  void Wake() {
    std::lock_guard lock(mu);
    if (ioc != nullptr) net::post(*ioc, [] {});
  }
};

struct Transfer {
  // Declared first, destroyed last: everything below refers to it. Null
  // once back in the pool, and then nothing below is used (shut is set).
  std::unique_ptr<Conn> conn;
  net::io_context& ioc;
  dial::Resolver& resolver;
  std::unique_ptr<dial::TcpStream>& plain;
  std::unique_ptr<dial::TlsStream>& tls;
  dial::Route route;
  // The request lets the connection serve another one after it.
  bool keep_alive = false;
  uint64_t received = 0;  // bytes of the reply, of any part

  std::string head;
  RequestBody body_out;
  beast::flat_buffer in;
  std::optional<Parser> parser;
  bool head_only = false;
  bool status_checked = false;
  bool eof = false;
  bool truncated = false;  // TLS ended without close_notify
  std::string pending;
  size_t pending_pos = 0;
  size_t header_taken = 0;  // of the header block in progress
  errors::Error failed;     // once set, every later read gives it
  bool finished = false;    // the whole reply is in
  bool shut = false;        // the connection is closed

  // The one operation in flight and its outcome.
  bool op_pending = false;
  bool step_done = false;
  errors::Error step_err;
  beast::error_code step_ec;
  size_t step_bytes = 0;

  std::optional<Limits> limits;

  std::atomic<bool> closed{false};
  context::Context ctx;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  context::Context::Registration reg;

  explicit Transfer(std::unique_ptr<Conn> c)
      : conn(std::move(c)),
        ioc(conn->ioc),
        resolver(conn->resolver),
        plain(conn->plain),
        tls(conn->tls) {
    waker->ioc = &ioc;
  }
  ~Transfer() { Cleanup(); }

  dial::TcpStream& Lowest() { return tls ? beast::get_lowest_layer(*tls) : *plain; }

  void Shut() {
    if (shut) return;
    shut = true;
    resolver.Cancel();
    // A clean end when nothing is in flight on the connection; otherwise
    // closing the socket is what ends the operation.
    if (tls && !op_pending && failed.ok()) {
      dial::CloseTls(ioc, *tls);
    } else {
      dial::CloseTcp(Lowest());
    }
  }

  void Cleanup() {
    reg = {};
    {
      std::lock_guard lock(waker->mu);
      waker->ioc = nullptr;
    }
    // A server that closed after its reply leaves nothing to pool.
    if (finished && Poolable() && conn->Usable()) {
      shut = true;
      std::string key = conn->key;
      SharedPool().Put(key, std::move(conn));
      return;
    }
    Shut();
  }

  // Once the reply is in: whether the connection can take the next request.
  bool Poolable() const {
    return keep_alive && !shut && failed.ok() && !eof && !op_pending && in.size() == 0 &&
           parser->status != 101 && !parser->upgrade() && parser->keep_alive();
  }

  bool HasPending() const { return pending_pos < pending.size(); }
  size_t Take(char* buf, size_t n) {
    size_t k = std::min(n, pending.size() - pending_pos);
    std::memcpy(buf, pending.data() + pending_pos, k);
    pending_pos += k;
    if (!HasPending()) {
      pending.clear();
      pending_pos = 0;
    }
    return k;
  }
  void Wake() { waker->Wake(); }

  // Runs the I/O context until the operation in flight has completed.
  errors::Error Wait() {
    auto mark = Clock::now();
    while (!step_done) {
      if (closed) return ClosedBodyError();
      if (auto err = ctx.Err()) return err;
      auto now = Clock::now();
      limits->Waited(now - mark);
      mark = now;
      long timeout_ms = 1000;
      if (auto err = limits->Check(now, ctx, timeout_ms)) return err;
      if (ioc.stopped()) ioc.restart();
      // A handler that throws (Beast and Asio do, from inside an
      // operation) ends the exchange with its text; the operation it was
      // in is gone, so the connection can only be closed.
      try {
        ioc.run_one_for(std::chrono::milliseconds(timeout_ms));
      } catch (const std::exception& e) {
        return errors::New(std::string("http: ") + e.what());
      }
    }
    limits->Waited(Clock::now() - mark);
    return {};
  }

  // Starts an operation; its completion handler calls End.
  void Begin() {
    op_pending = true;
    step_done = false;
    step_err = {};
    step_ec = {};
    step_bytes = 0;
  }
  void End() {
    op_pending = false;
    step_done = true;
  }

  errors::Error Fail(errors::Error err) {
    if (failed.ok()) failed = err;
    Shut();
    return err;
  }

  errors::Error Connect() {
    Begin();
    dial::AsyncOpen(resolver, Lowest(), route, [this](errors::Error err) {
      step_err = std::move(err);
      End();
    });
    if (auto err = Wait()) return err;
    if (step_err) return step_err;
    if (!tls) return {};
    Begin();
    dial::AsyncSecure(*tls, route, [this](errors::Error err) {
      step_err = std::move(err);
      End();
    });
    if (auto err = Wait()) return err;
    return step_err;
  }

  // The head and the body in one write, as a list of their buffers: a
  // two-element array would reach the TLS stream, once the head is out, as a
  // sequence that begins with an empty buffer, of which it writes nothing and
  // calls that the end. What was written is checked against the sizes.
  errors::Error Send() {
    Begin();
    std::vector<net::const_buffer> bufs{net::buffer(head)};
    if (body_out.size() > 0) bufs.push_back(net::buffer(body_out.data(), body_out.size()));
    const size_t want = head.size() + body_out.size();
    auto done = [this](beast::error_code ec, size_t n) {
      step_ec = ec;
      step_bytes = n;
      limits->Active(Clock::now());
      End();
    };
    if (tls) {
      net::async_write(*tls, bufs, done);
    } else {
      net::async_write(*plain, bufs, done);
    }
    if (auto err = Wait()) return err;
    if (step_ec) return errors::New("write: " + step_ec.message());
    if (step_bytes != want) {
      return errors::New(fmt::format("write: short write ({} of {} bytes)", step_bytes, want));
    }
    return {};
  }

  errors::Error ReadMore() {
    Begin();
    auto done = [this](beast::error_code ec, size_t n) {
      in.commit(n);
      received += n;
      if (n > 0) limits->Received(n, Clock::now());
      if (ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
        eof = true;
        truncated = ec == net::ssl::error::stream_truncated;
      } else {
        step_ec = ec;
      }
      End();
    };
    auto buf = in.prepare(kReadSize);
    if (tls) {
      tls->async_read_some(buf, done);
    } else {
      plain->async_read_some(buf, done);
    }
    if (auto err = Wait()) return err;
    if (step_ec) return errors::New("read: " + step_ec.message());
    return {};
  }

  // One step of the parse: hands the parser what is buffered, or reads
  // more when it needs more.
  errors::Error Step() {
    if (!status_checked) {
      if (auto need = MendStatusLine(); need && !eof) return ReadMore();
    }
    if (in.size() > 0) {
      beast::error_code ec;
      const bool in_header = !parser->is_header_done();
      size_t n = 0;
      try {
        n = parser->put(in.data(), ec);
      } catch (const std::exception& e) {
        return errors::New(std::string("http: ") + e.what());
      }
      in.consume(n);
      if (in_header && !parser->is_header_done()) {
        // The parser takes whole fields as they come, and bounds only what
        // it has not taken: the bound shrinks by what it took.
        header_taken += n;
        parser->header_limit(
            static_cast<uint32_t>(kHeaderLimit - std::min<size_t>(header_taken, kHeaderLimit)));
      }
      if (ec && ec != bhttp::error::need_more) return ParseError(*parser, ec);
      if (!ec && (n > 0 || parser->is_done())) return {};
      if (parser->is_header_done() && in.size() >= kUnparsedLimit) {
        return errors::New("malformed HTTP response: chunk header line over 1 MiB");
      }
    }
    if (eof) {
      if (!parser->got_some()) {
        return errors::New("server closed the connection without a response");
      }
      if (!parser->is_header_done()) return errors::New("unexpected EOF in the response headers");
      // A body that ends with the connection ends only with close_notify;
      // without it the body may have been cut.
      if (truncated && parser->need_eof()) return errors::New("unexpected EOF");
      beast::error_code ec;
      parser->put_eof(ec);
      if (ec) return ParseError(*parser, ec);
      return {};
    }
    return ReadMore();
  }

  // "HTTP/1.1 204" without the blank before an empty reason is common
  // enough to take; the parser wants the blank. Returns true while the
  // status line is not all in.
  bool MendStatusLine() {
    std::string_view data(static_cast<const char*>(in.data().data()), in.size());
    size_t eol = data.find("\r\n");
    if (eol == std::string_view::npos && data.size() < 14) return true;
    status_checked = true;
    if (eol == 12 && data.starts_with("HTTP/") && data[8] == ' ') {
      std::string mended = std::string(data.substr(0, 12)) + " " + std::string(data.substr(12));
      in.consume(in.size());
      auto out = in.prepare(mended.size());
      std::memcpy(out.data(), mended.data(), mended.size());
      in.commit(mended.size());
    }
    return false;
  }

  void NewParser() {
    status_checked = false;
    parser.emplace();
    header_taken = 0;
    parser->header_limit(static_cast<uint32_t>(kHeaderLimit));
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (head_only) parser->skip(true);
    parser->sink = &pending;
  }

  errors::Error ReadHeaders() {
    for (int interim = 0;; ++interim) {
      NewParser();
      while (!parser->is_header_done()) {
        if (auto err = Step()) return err;
      }
      // An interim reply comes before the real one.
      if (parser->status < 100 || parser->status >= 200 || parser->status == 101) break;
      if (interim == kMaxInterim) {
        return errors::New(fmt::format("http: more than {} interim responses", kMaxInterim));
      }
    }
    if (!parser->is_done()) return detail::CheckCodings(parser->headers);
    return {};
  }

  // Reads until body bytes are pending or the reply has ended.
  errors::Error Pump() {
    if (failed) return failed;
    while (!HasPending() && !parser->is_done()) {
      if (auto err = Step()) return Fail(err);
    }
    return Finished();
  }

  // The same, with the first body bytes going straight into buf (up to n):
  // how many went there. Called with nothing pending.
  errors::Result<size_t> PumpInto(char* buf, size_t n) {
    if (failed) return failed;
    parser->direct = buf;
    parser->direct_room = n;
    parser->direct_got = 0;
    errors::Error err;
    while (parser->direct_got == 0 && !HasPending() && !parser->is_done()) {
      if (err = Step(); err) break;
    }
    size_t got = parser->direct_got;
    parser->direct = nullptr;
    parser->direct_room = parser->direct_got = 0;
    if (err) {
      // What came before the failure still goes out; the next read fails.
      auto failure = Fail(err);
      if (got > 0) return got;
      return failure;
    }
    if (auto done = Finished()) return done;
    return got;
  }

  errors::Error Finished() {
    if (parser->is_done() && !finished) {
      finished = true;
      KeepSession(*conn);
      if (!Poolable()) Shut();
    }
    return {};
  }
};

}  // namespace

namespace {

// The request asks for the connection to end with its reply.
bool AsksClose(const Headers& headers) {
  for (const auto& v : headers.Values("Connection")) {
    size_t at = 0;
    while (at <= v.size()) {
      size_t comma = std::min(v.find(',', at), v.size());
      std::string_view token(v.data() + at, comma - at);
      while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
        token.remove_prefix(1);
      while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
        token.remove_suffix(1);
      if (EqualFold(token, "close")) return true;
      at = comma + 1;
    }
  }
  return false;
}

// How a failed exchange ended: whether the request had begun to go out
// (the connection, its tunnel and TLS were up), and whether no byte of a
// reply had come.
struct Loss {
  bool sent = false;
  bool nothing_back = false;
};

// One exchange over conn, which is open already when reused; *loss tells
// how it ended when it fails.
errors::Result<Response> Exchange(const context::Context& ctx, const Request& req,
                                  const urls::URL& url, const ClientOptions& options,
                                  const dial::Route& route, std::unique_ptr<Conn> conn, bool reused,
                                  Loss* loss) {
  auto t = std::make_shared<Transfer>(std::move(conn));
  t->route = route;
  t->ctx = ctx;
  t->limits.emplace(options);

  // Only the caller's fields go out, beside Host, User-Agent and the body's
  // length.
  const std::string& m = req.method;
  t->head_only = m == "HEAD";
  t->keep_alive = !AsksClose(req.headers);
  bool forward = t->route.proxy && !t->route.tunnel;
  std::string target = urls::EscapeUnprintable(url.RequestURI());
  if (forward) target = url.scheme + "://" + url.host + target;
  std::string& head = t->head;
  head = m + " " + target + " HTTP/1.1\r\n";
  if (!req.headers.Has("Host")) head += "Host: " + url.host + "\r\n";
  head += detail::FieldLines(req, forward ? &*t->route.proxy : nullptr, &t->body_out);
  head += "\r\n";

  std::shared_ptr<Waker> waker = t->waker;
  t->reg = ctx.OnDone([waker] { waker->Wake(); });

  auto fail = [&](errors::Error err) {
    loss->nothing_back = t->received == 0;
    return t->Fail(std::move(err));
  };
  if (!reused) {
    if (auto err = t->Connect()) return fail(err);
  }
  t->limits->Connected();
  loss->sent = true;
  if (auto err = t->Send()) return fail(err);
  if (auto err = t->ReadHeaders()) return fail(err);

  Response resp;
  resp.status_code = t->parser->status;
  resp.status = std::to_string(t->parser->status);
  if (!t->parser->reason.empty()) resp.status += " " + t->parser->reason;
  resp.proto = fmt::format("HTTP/{}.{}", t->parser->version / 10, t->parser->version % 10);
  resp.headers = std::move(t->parser->headers);
  (void)t->Finished();
  resp.body = std::make_shared<TransferBody<Transfer>>(std::move(t));
  return resp;
}

// The exchange, on a kept connection when one rests in the pool, and once
// more on a new one where the rule allows.
errors::Result<Response> Attempts(const context::Context& ctx, const Request& req,
                                  const urls::URL& url, const ClientOptions& options) {
  auto route = dial::Plan(url);
  if (!route.ok()) return route.error();
  const std::string key = PoolKey(*route, options.ca_file);
  const auto start = Clock::now();

  // What must not go twice takes no kept connection: the server may be
  // closing one just as the request goes out on it.
  std::unique_ptr<Idle> idle;
  if (req.resend != Resend::kNever) idle = SharedPool().Take(key);
  const bool reused = idle != nullptr;
  std::unique_ptr<Conn> conn(static_cast<Conn*>(idle.release()));
  if (!reused) {
    auto made = NewConn(*route, options.ca_file, key);
    if (!made.ok()) return made.error();
    conn = std::move(*made);
  }
  Loss loss;
  auto resp = Exchange(ctx, req, url, options, *route, std::move(conn), reused, &loss);
  if (resp.ok() || !loss.sent) return resp;
  if (req.resend == Resend::kNever) return NotSentAgain(resp.error(), false);
  // Lost with no reply: on a kept connection the server may have closed it
  // at rest just as the request went out; on any, it may have gone down
  // under the request. Only a request that may be sent twice goes again,
  // on a new connection, and only once.
  if (!loss.nothing_back || ctx.Err() || resp.error().As<LimitError>()) return resp;
  if (!SendsAgain(req, reused)) {
    return reused ? NotSentAgain(resp.error(), true) : resp;
  }
  ClientOptions fresh = options;
  if (options.total_timeout.count() > 0) {
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (spent >= options.total_timeout) return resp;
    fresh.total_timeout = options.total_timeout - spent;
  }
  auto conn2 = NewConn(*route, options.ca_file, key);
  if (!conn2.ok()) return conn2.error();
  Loss again_loss;
  auto again = Exchange(ctx, req, url, fresh, *route, std::move(*conn2), false, &again_loss);
  if (again.ok()) again->resent = true;
  return again;
}

}  // namespace

errors::Result<Response> RoundTrip(const context::Context& ctx, const Request& req,
                                   const urls::URL& url, const ClientOptions& options) {
  // What Beast and Asio throw outside the steps (a stream or an operation
  // that cannot be made) is an error too; the connection it was for is
  // closed by its owner on the way out.
  try {
    return Attempts(ctx, req, url, options);
  } catch (const std::exception& e) {
    return errors::New(std::string("http: ") + e.what());
  }
}

}  // namespace http::detail

namespace http {

void CloseIdleConnections() { detail::SharedPool().Clear(); }

}  // namespace http

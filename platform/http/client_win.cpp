// WinHTTP back-end of the HTTP client: a connection and request per
// exchange in the process's session, whose pool of idle connections
// WinHTTP keeps, all asynchronous. The thread that waits (Do for the
// headers, Read for the body) waits on the link for WinHTTP's completion
// and looks at the limits, the context and a Close from another thread
// meanwhile; giving up closes the handles, and WinHTTP ends what was in
// flight on its own.
//
// WinHTTP parses the reply itself: chunks are decoded and interim replies
// skipped there. What it lets through that the client refuses is refused
// here: codings other than chunked, a folded field over 4 KiB, a body cut
// short of its length, and an https reply that came from the proxy.
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/http/backend.h"
#include "platform/http/limits.h"
#include "platform/http/roundtrip.h"
#include "platform/http/winhttp_win.h"
#include "platform/os/os.h"

namespace http::detail {
namespace {

using win::Clock;

constexpr DWORD kReadSize = 64 << 10;
constexpr DWORD kWriteSize = 64 << 10;
// A folded field joined to its lines may not exceed this.
constexpr size_t kFoldedLimit = 4 << 10;

errors::Error TooLarge() {
  return errors::New("http: response headers too large (over 1 MiB, or a folded field over 4 KiB)");
}

// The buffers WinHTTP reads into and writes from live as long as the
// link, which outlives every call in flight.
struct Buffers : win::Link {
  std::string in = std::string(kReadSize, '\0');
  RequestBody out;
};

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The fields of a raw header block, folded lines joined with one space.
errors::Result<Headers> ParseFields(std::string_view raw) {
  // WinHTTP bounds the block itself where it honours its option; not all
  // of its versions do.
  if (raw.size() > win::kHeaderLimit) return TooLarge();
  Headers out;
  std::vector<std::pair<std::string, std::string>> fields;
  bool first = true;
  while (!raw.empty()) {
    size_t eol = raw.find("\r\n");
    std::string_view line = raw.substr(0, eol);
    raw.remove_prefix(eol == std::string_view::npos ? raw.size() : eol + 2);
    if (first) {  // the status line
      first = false;
      continue;
    }
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {
      if (fields.empty()) continue;
      std::string part = Trim(line);
      std::string& v = fields.back().second;
      if (!part.empty()) v += v.empty() ? part : " " + part;
      if (v.size() > kFoldedLimit) return TooLarge();
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    fields.emplace_back(std::string(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    // Each field within the limit the Beast back-end holds.
    if (FieldTooLarge(fields.back().first, fields.back().second)) {
      return errors::New("http: " + FieldTooLargeError().message());
    }
  }
  for (auto& [k, v] : fields) out.Add(k, v);
  return out;
}

struct Transfer {
  std::shared_ptr<Buffers> link = std::make_shared<Buffers>();
  win::Handles h;
  win::Route route;

  bool finished = false;  // the whole body is in
  // The connection went with no reply, after the request began to go out:
  // on a kept connection, the server may have been closing it.
  bool lost = false;
  errors::Error failed;  // once set, every later read gives it
  size_t pending = 0, pending_pos = 0;
  std::optional<uint64_t> length;  // the Content-Length, when it bounds the body
  uint64_t received = 0;

  std::optional<Limits> limits;

  std::atomic<bool> closed{false};
  context::Context ctx;
  context::Context::Registration reg;

  ~Transfer() { Cleanup(); }

  void Shut() { h.Close(); }

  void Cleanup() {
    reg = {};
    Shut();
  }

  bool HasPending() const { return pending_pos < pending; }
  size_t Take(char* buf, size_t n) {
    size_t k = std::min(n, pending - pending_pos);
    std::memcpy(buf, link->in.data() + pending_pos, k);
    pending_pos += k;
    return k;
  }
  void Wake() { link->Wake(); }

  // Waits for the call in flight; its outcome is then in the link.
  errors::Error Wait() {
    auto mark = Clock::now();
    auto stop = [this] { return closed.load() || ctx.IsDone(); };
    for (;;) {
      if (closed) return ClosedBodyError();
      if (auto err = ctx.Err()) return err;
      auto now = Clock::now();
      limits->Waited(now - mark);
      mark = now;
      long timeout_ms = 1000;
      if (auto err = limits->Check(now, ctx, timeout_ms)) return err;
      if (link->WaitUntil(win::kMain, now + std::chrono::milliseconds(timeout_ms), stop)) break;
    }
    limits->Waited(Clock::now() - mark);
    return {};
  }

  errors::Error Fail(errors::Error err) {
    if (failed.ok()) failed = err;
    Shut();
    return err;
  }

  // The words for a failed send: the connect's, the lookup's or TLS's.
  errors::Error SendError(DWORD code) {
    const std::string& host = route.proxy ? route.proxy->Hostname() : route.hostname;
    std::string port = route.proxy ? (route.proxy->Port().empty() ? "80" : route.proxy->Port())
                                   : std::to_string(route.port);
    std::string where =
        host.find(':') == std::string::npos ? host + ":" + port : "[" + host + "]:" + port;
    // The way to a proxy says so (never with its credentials).
    std::string via = route.proxy ? "proxy " + where + ": " : "";
    switch (code) {
      case ERROR_WINHTTP_CANNOT_CONNECT:
        return errors::New(via + "dial tcp " + where + ": " + win::ErrorText(code));
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return errors::New(via + "lookup " + host + ": " + win::ErrorText(code));
      case ERROR_WINHTTP_SECURE_FAILURE:
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: {
        std::string why = link->SecureFailure();
        if (!why.empty()) return errors::New("tls: certificate verify failed: " + why);
        // Some WinHTTP versions go on to the handshake after a refused
        // tunnel, and only the handshake's failure is to be seen.
        if (route.proxy) {
          return errors::New("tls through the proxy " + where + " failed (" + win::ErrorText(code) +
                             "): the proxy may have refused the tunnel");
        }
        return errors::New(win::ErrorText(code));
      }
      case ERROR_WINHTTP_SECURE_INVALID_CA:
      case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      case ERROR_WINHTTP_SECURE_INVALID_CERT:
      case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        return errors::New(win::ErrorText(code));
      default:
        if (Lost(code)) lost = true;
        return errors::New("write: " + win::ErrorText(code));
    }
  }

  static bool Lost(DWORD code) {
    return code == ERROR_WINHTTP_CONNECTION_ERROR || code == ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
  }

  errors::Error Send(const std::wstring& fields) {
    link->Begin(win::kMain);
    auto total = static_cast<DWORD>(link->out.size());
    if (!WinHttpSendRequest(
            h.request(), fields.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : fields.c_str(),
            static_cast<DWORD>(fields.size()), WINHTTP_NO_REQUEST_DATA, 0, total, h.context)) {
      link->Fail(win::kMain, GetLastError());
    }
    if (auto err = Wait()) return err;
    if (auto o = link->Get(win::kMain); o.error != 0) return SendError(o.error);
    limits->Connected();
    limits->Active(Clock::now());
    // The body goes out piece by piece.
    for (size_t at = 0; at < link->out.size();) {
      DWORD n = static_cast<DWORD>(std::min<size_t>(kWriteSize, link->out.size() - at));
      link->Begin(win::kMain);
      if (!WinHttpWriteData(h.request(), link->out.data() + at, n, nullptr)) {
        link->Fail(win::kMain, GetLastError());
      }
      if (auto err = Wait()) return err;
      auto o = link->Get(win::kMain);
      if (o.error != 0) {
        if (Lost(o.error)) lost = true;
        return errors::New("write: " + win::ErrorText(o.error));
      }
      // WinHTTP writes a piece whole or fails; anything less is not sent.
      if (o.bytes != n) {
        return errors::New(
            fmt::format("write: short write ({} of {} bytes)", at + o.bytes, link->out.size()));
      }
      at += n;
      limits->Active(Clock::now());
    }
    return {};
  }

  errors::Error ReceiveHeaders() {
    link->Begin(win::kMain);
    if (!WinHttpReceiveResponse(h.request(), nullptr)) link->Fail(win::kMain, GetLastError());
    if (auto err = Wait()) return err;
    auto o = link->Get(win::kMain);
    if (o.error == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW ||
        o.error == ERROR_WINHTTP_HEADER_COUNT_EXCEEDED) {
      return TooLarge();
    }
    if (o.error == ERROR_WINHTTP_SECURE_FAILURE) return SendError(o.error);
    if (o.error != 0) {
      if (Lost(o.error)) lost = true;
      return errors::New("read: " + win::ErrorText(o.error));
    }
    limits->Active(Clock::now());
    return {};
  }

  // Reads until body bytes are pending or the body has ended.
  errors::Error Pump() {
    if (failed) return failed;
    while (!HasPending() && !finished) {
      // Asked first what has come, so that the read takes only that: a
      // read for more may wait until the buffer fills.
      link->Begin(win::kMain);
      if (!WinHttpQueryDataAvailable(h.request(), nullptr)) link->Fail(win::kMain, GetLastError());
      if (auto err = Wait()) return Fail(err);
      auto o = link->Get(win::kMain);
      if (o.error == 0 && o.bytes > 0) {
        link->Begin(win::kMain);
        if (!WinHttpReadData(h.request(), link->in.data(), std::min(o.bytes, kReadSize), nullptr)) {
          link->Fail(win::kMain, GetLastError());
        }
        if (auto err = Wait()) return Fail(err);
        o = link->Get(win::kMain);
      }
      if (o.error == ERROR_WINHTTP_CONNECTION_ERROR) return Fail(errors::New("unexpected EOF"));
      if (o.error != 0) return Fail(errors::New("read: " + win::ErrorText(o.error)));
      if (o.bytes == 0) {
        // WinHTTP may take a connection that ends early for the end.
        if (length && received < *length) return Fail(errors::New("unexpected EOF"));
        finished = true;
        Shut();
        break;
      }
      received += o.bytes;
      limits->Received(o.bytes, Clock::now());
      pending = o.bytes;
      pending_pos = 0;
    }
    return {};
  }
};

bool NoBody(const std::string& method, int status) {
  return method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
}

// One exchange: in the process's session, whose kept connections WinHTTP
// may hand it, or in one of its own (a new connection, kept by nobody).
// *lost tells whether it failed with the connection gone and no reply.
errors::Result<Response> Exchange(const context::Context& ctx, const Request& req,
                                  const urls::URL& url, const ClientOptions& options,
                                  const win::Route& route, const std::shared_ptr<win::Trust>& trust,
                                  bool shared, bool* lost) {
  auto t = std::make_shared<Transfer>();
  t->route = route;
  t->ctx = ctx;
  t->limits.emplace(options);

  const std::string& m = req.method;
  bool forward = t->route.proxy && !t->route.secure;
  std::string fields = detail::FieldLines(req, forward ? &*t->route.proxy : nullptr, &t->link->out);

  std::weak_ptr<Buffers> weak = t->link;
  t->reg = ctx.OnDone([weak] {
    if (auto l = weak.lock()) l->Wake();
  });

  // Connections are kept per trust: the bundle's path as the client names it.
  const std::string trust_id =
      trust ? (options.ca_file.empty() ? os::Getenv("SSL_CERT_FILE") : options.ca_file) : "";
  if (auto err = win::OpenRequest(t->route, m, urls::EscapeUnprintable(url.RequestURI()), trust,
                                  *t->link, t->h, shared ? &trust_id : nullptr)) {
    return t->Fail(err);
  }
  auto fail = [&](errors::Error err) {
    *lost = t->lost;
    return t->Fail(std::move(err));
  };
  if (auto err = t->Send(win::Wide(fields))) return fail(err);
  if (auto err = t->ReceiveHeaders()) return fail(err);
  auto head = win::QueryHead(t->h.request());
  if (!head.ok()) return t->Fail(head.error());

  // A tunnel the proxy refused leaves its answer where the server's would
  // be, and no certificate behind it.
  if (t->route.proxy && t->route.secure) {
    PCCERT_CONTEXT cert = nullptr;
    DWORD size = sizeof cert;
    if (!WinHttpQueryOption(t->h.request(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) ||
        cert == nullptr) {
      std::string status = std::to_string(head->status_code);
      if (!head->reason.empty()) status += " " + head->reason;
      return t->Fail(errors::New("proxy refused the tunnel: " + status));
    }
    CertFreeCertificateContext(cert);
  }

  auto headers = ParseFields(head->raw);
  if (!headers.ok()) return t->Fail(headers.error());
  Response resp;
  resp.status_code = head->status_code;
  resp.status = std::to_string(head->status_code);
  if (!head->reason.empty()) resp.status += " " + head->reason;
  resp.proto = head->proto;
  resp.headers = std::move(*headers);

  if (NoBody(m, resp.status_code)) {
    t->finished = true;
    t->Shut();
  } else {
    if (auto err = detail::CheckCodings(resp.headers)) return t->Fail(err);
    auto codings = resp.headers.Values("Transfer-Encoding");
    std::string cl = resp.headers.Get("Content-Length");
    if (codings.empty() && !cl.empty()) {
      char* end = nullptr;
      unsigned long long n = std::strtoull(cl.c_str(), &end, 10);
      if (end != nullptr && *end == '\0') t->length = n;
    }
  }
  resp.body = std::make_shared<TransferBody<Transfer>>(std::move(t));
  return resp;
}

}  // namespace

errors::Result<Response> RoundTrip(const context::Context& ctx, const Request& req,
                                   const urls::URL& url, const ClientOptions& options) {
  auto route = win::Plan(url);
  if (!route.ok()) return route.error();
  std::shared_ptr<win::Trust> trust;
  if (route->secure) {
    auto loaded = win::TrustFor(options.ca_file);
    if (!loaded.ok()) return loaded.error();
    trust = std::move(*loaded);
  }
  // What must not go twice goes on a connection of its own: the server may
  // be closing a kept one just as the request goes out on it.
  const bool shared = req.resend != Resend::kNever;
  const auto start = Clock::now();
  bool lost = false;
  auto resp = Exchange(ctx, req, url, options, *route, trust, shared, &lost);
  if (resp.ok() || !shared || !lost || ctx.Err() || resp.error().As<LimitError>()) return resp;
  // WinHTTP does not say whether the connection was a kept one; a request
  // that may go twice goes again once, on a new connection.
  if (!SendsAgain(req)) return resp;
  ClientOptions fresh = options;
  if (options.total_timeout.count() > 0) {
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (spent >= options.total_timeout) return resp;
    fresh.total_timeout = options.total_timeout - spent;
  }
  auto again = Exchange(ctx, req, url, fresh, *route, trust, false, &lost);
  if (again.ok()) again->resent = true;
  return again;
}

}  // namespace http::detail

namespace http {

// WinHTTP keeps the idle connections in the process's session, which
// lives as long as the process.
void CloseIdleConnections() {}

}  // namespace http

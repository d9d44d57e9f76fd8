// WinHTTP back-end of the websocket client: the opening handshake is a
// WinHTTP request upgraded in place, and the connection is WinHTTP's
// websocket handle, with every call asynchronous. A read, a write and the
// close each have their own slot on the link, so one reader and one writer
// wait at the same time; Close ends both waits at once and gives the peer
// close_timeout to answer before the handles go. WinHTTP answers pings.
#include <atomic>
#include <mutex>

#include "platform/http/backend.h"
#include "platform/http/limits.h"
#include "platform/http/winhttp_win.h"
#include "platform/urls/urls.h"
#include "platform/ws/dial.h"
#include "platform/ws/ws.h"

namespace ws {
namespace {

namespace win = http::win;
using win::Clock;

constexpr DWORD kReadSize = 64 << 10;
// The body of a refused handshake kept for the caller.
constexpr size_t kRefusalBodyLimit = 64 << 10;

// Buffers that WinHTTP may still use after a wait was given up.
struct Buffers : win::Link {
  std::string in = std::string(kReadSize, '\0');
  std::string out;
};

// Waits for slot s until `until` (none: for good) or until stop() holds.
bool WaitFor(win::Link& link, win::Slot s, std::optional<Clock::time_point> until,
             const std::function<bool()>& stop) {
  for (;;) {
    auto now = Clock::now();
    if (until && now >= *until) return link.Done(s);
    auto next = now + std::chrono::seconds(1);
    if (until && *until < next) next = *until;
    if (link.WaitUntil(s, next, stop)) return true;
    if (stop()) return false;
  }
}

errors::Error FromCode(DWORD code) { return errors::New("websocket: " + win::ErrorText(code)); }

class WinConn : public Conn {
 public:
  WinConn(std::shared_ptr<Buffers> link, std::unique_ptr<win::Handles> h, HINTERNET socket,
          std::chrono::milliseconds close_timeout, size_t read_limit)
      : link_(std::move(link)),
        h_(std::move(h)),
        socket_(socket),
        close_timeout_(close_timeout),
        read_limit_(read_limit) {}
  ~WinConn() override { (void)Close(); }

  errors::Error WriteMessage(MessageType type, std::string_view data) override {
    std::lock_guard lock(write_mu_);
    if (closed_) return ClosedConnError();
    link_->out.assign(data);
    link_->Begin(win::kWrite);
    DWORD err = WinHttpWebSocketSend(socket_,
                                     type == MessageType::kText
                                         ? WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE
                                         : WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE,
                                     link_->out.data(), static_cast<DWORD>(link_->out.size()));
    if (err != NO_ERROR) link_->Fail(win::kWrite, err);
    if (!WaitFor(*link_, win::kWrite, std::nullopt, [this] { return closed_.load(); })) {
      return ClosedConnError();
    }
    auto o = link_->Get(win::kWrite);
    if (o.error == NO_ERROR) return {};
    if (closed_) return ClosedConnError();
    return FromCode(o.error);
  }

  errors::Result<Message> ReadMessage() override {
    std::lock_guard lock(read_mu_);
    if (closed_) return ClosedConnError();
    if (failed_) return failed_;
    Message msg;
    for (;;) {
      link_->Begin(win::kRead);
      DWORD err = WinHttpWebSocketReceive(socket_, link_->in.data(), kReadSize, nullptr, nullptr);
      if (err != NO_ERROR) link_->Fail(win::kRead, err);
      if (!WaitFor(*link_, win::kRead, std::nullopt, [this] { return closed_.load(); })) {
        return ClosedConnError();
      }
      auto o = link_->Get(win::kRead);
      if (o.error != NO_ERROR) {
        if (closed_) return ClosedConnError();
        // A connection that ends without a close frame; some WinHTTP
        // versions call that a malformed response.
        if (o.error == ERROR_WINHTTP_CONNECTION_ERROR ||
            o.error == ERROR_WINHTTP_OPERATION_CANCELLED) {
          failed_ = errors::Error::Make<CloseError>(1006, "unexpected EOF");
        } else if (o.error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE) {
          failed_ = errors::Error::Make<CloseError>(1006, "unexpected EOF or malformed frame");
        } else {
          failed_ = FromCode(o.error);
        }
        return failed_;
      }
      if (o.buffer_type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
        USHORT code = 0;
        char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH + 1];
        DWORD n = 0;
        if (WinHttpWebSocketQueryCloseStatus(socket_, &code, reason, sizeof reason, &n) !=
            NO_ERROR) {
          code = 1005;
          n = 0;
        }
        failed_ = errors::Error::Make<CloseError>(code, std::string(reason, n));
        return failed_;
      }
      if (msg.data.size() + o.bytes > read_limit_) {
        failed_ = errors::New("websocket: read limit exceeded");
        return failed_;
      }
      msg.data.append(link_->in.data(), o.bytes);
      switch (o.buffer_type) {
        case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE:
          msg.type = MessageType::kText;
          return msg;
        case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE:
          msg.type = MessageType::kBinary;
          return msg;
        default:
          break;  // a fragment: more of the message follows
      }
    }
  }

  errors::Error Close() override {
    std::lock_guard lock(close_mu_);
    if (closed_.exchange(true)) return {};
    // A waiting read or write returns now; what WinHTTP still does with
    // them ends with the handles.
    link_->Wake();
    link_->Begin(win::kClose);
    DWORD err = WinHttpWebSocketClose(socket_, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
    if (err == NO_ERROR) {
      WaitFor(*link_, win::kClose, Clock::now() + close_timeout_, [] { return false; });
    }
    // The reader and the writer have left their waits: the handles are
    // ours alone.
    std::lock_guard r(read_mu_);
    std::lock_guard w(write_mu_);
    WinHttpCloseHandle(socket_);
    socket_ = nullptr;
    h_->Close();
    return {};
  }

 private:
  std::shared_ptr<Buffers> link_;
  std::unique_ptr<win::Handles> h_;
  HINTERNET socket_;
  std::chrono::milliseconds close_timeout_;
  size_t read_limit_;
  std::mutex read_mu_, write_mu_, close_mu_;
  std::atomic<bool> closed_{false};
  errors::Error failed_;
};

}  // namespace

DialResult Dial(const context::Context& ctx, const std::string& url, const DialOptions& options) {
  DialResult result;
  auto parsed = detail::CheckDial(ctx, url, options);
  if (!parsed.ok()) {
    result.err = parsed.error();
    return result;
  }
  auto route = win::Plan(*parsed);
  if (!route.ok()) {
    result.err = errors::New("websocket: " + route.error().message());
    return result;
  }
  std::shared_ptr<win::Trust> trust;
  if (route->secure) {
    auto loaded = win::TrustFor(options.ca_file);
    if (!loaded.ok()) {
      result.err = errors::New("websocket: " + loaded.error().message());
      return result;
    }
    trust = std::move(*loaded);
  }

  auto link = std::make_shared<Buffers>();
  auto h = std::make_unique<win::Handles>();
  const auto deadline = Clock::now() + options.handshake_timeout;
  std::weak_ptr<Buffers> weak = link;
  auto reg = ctx.OnDone([weak] {
    if (auto l = weak.lock()) l->Wake();
  });
  auto stop = [&ctx] { return ctx.IsDone(); };
  // Waits for the handshake's call in flight; an error when the dial ends
  // first.
  auto wait = [&]() -> errors::Error {
    if (!WaitFor(*link, win::kMain, deadline, stop)) {
      if (auto err = ctx.Err()) return err;
      return errors::New("websocket: opening handshake timed out");
    }
    return {};
  };
  auto fail = [&](errors::Error err) {
    result.err = std::move(err);
    h->Close();
    return std::move(result);
  };

  std::string target = urls::EscapeUnprintable(route->url.RequestURI());
  if (auto err = win::OpenRequest(*route, "GET", target, trust, *link, *h)) {
    return fail(errors::New("websocket: " + err.message()));
  }
  if (!WinHttpSetOption(h->request(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) {
    return fail(FromCode(GetLastError()));
  }
  std::string fields;
  for (const auto& [k, v] : options.headers.fields()) {
    fields += v.empty() ? k + ":\r\n" : k + ": " + v + "\r\n";
  }
  if (!options.headers.Has("User-Agent")) fields += "User-Agent: " + http::UserAgent() + "\r\n";
  if (route->proxy && !route->secure && !options.headers.Has("Proxy-Authorization")) {
    std::string auth = http::detail::ProxyAuthorization(*route->proxy);
    if (!auth.empty()) fields += "Proxy-Authorization: " + auth + "\r\n";
  }
  std::wstring wfields = win::Wide(fields);

  link->Begin(win::kMain);
  if (!WinHttpSendRequest(
          h->request(), wfields.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wfields.c_str(),
          static_cast<DWORD>(wfields.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, h->context)) {
    link->Fail(win::kMain, GetLastError());
  }
  if (auto err = wait()) return fail(err);
  if (auto o = link->Get(win::kMain); o.error != 0) {
    std::string why = o.error == ERROR_WINHTTP_SECURE_FAILURE ? link->SecureFailure() : "";
    if (!why.empty()) return fail(errors::New("websocket: tls: certificate verify failed: " + why));
    return fail(FromCode(o.error));
  }
  link->Begin(win::kMain);
  if (!WinHttpReceiveResponse(h->request(), nullptr)) link->Fail(win::kMain, GetLastError());
  if (auto err = wait()) return fail(err);
  if (auto o = link->Get(win::kMain); o.error != 0) return fail(FromCode(o.error));

  auto head = win::QueryHead(h->request());
  if (!head.ok()) return fail(errors::New("websocket: " + head.error().message()));
  HandshakeResponse hr;
  hr.status_code = head->status_code;
  hr.status = std::to_string(head->status_code);
  if (!head->reason.empty()) hr.status += " " + head->reason;
  std::string_view raw = head->raw;
  raw.remove_prefix(std::min(raw.size(), raw.find("\r\n") + 2));
  while (!raw.empty()) {
    size_t eol = raw.find("\r\n");
    std::string_view line = raw.substr(0, eol);
    raw.remove_prefix(eol == std::string_view::npos ? raw.size() : eol + 2);
    size_t colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) continue;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // Each field within the limit of every reply's, as on the Beast
    // back-end.
    if (http::detail::FieldTooLarge(line.substr(0, colon), v)) {
      return fail(errors::New("websocket: " + http::detail::FieldTooLargeError().message()));
    }
    hr.headers.Add(line.substr(0, colon), v);
  }

  if (hr.status_code != 101) {
    // The refusal's body, as far as it comes within the limits.
    while (hr.body.size() < kRefusalBodyLimit) {
      link->Begin(win::kMain);
      if (!WinHttpReadData(h->request(), link->in.data(), kReadSize, nullptr)) {
        link->Fail(win::kMain, GetLastError());
      }
      if (wait()) break;
      auto o = link->Get(win::kMain);
      if (o.error != 0 || o.bytes == 0) break;
      hr.body.append(link->in.data(),
                     std::min<size_t>(o.bytes, kRefusalBodyLimit - hr.body.size()));
    }
    result.response = std::move(hr);
    if (auto err = ctx.Err()) return fail(err);
    return fail(errors::Error::Make<BadHandshakeError>(*result.response));
  }
  result.response = std::move(hr);

  DWORD_PTR value = link->ForWebSocket();
  HINTERNET socket = WinHttpWebSocketCompleteUpgrade(h->request(), value);
  if (socket == nullptr) {
    DWORD code = GetLastError();
    win::Link::Drop(value);
    return fail(FromCode(code));
  }
  // The websocket handle stands alone; the request's is done.
  h->CloseRequest();
  reg = {};
  result.conn = std::make_shared<WinConn>(std::move(link), std::move(h), socket,
                                          options.close_timeout, options.read_limit);
  return result;
}

}  // namespace ws

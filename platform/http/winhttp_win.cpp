#include "platform/http/winhttp_win.h"

#include <cstdlib>

#include "platform/digest/digest.h"
#include "platform/http/proxy.h"
#include "platform/strconv/quote.h"

namespace http::win {

std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "i/o timeout";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "no such host";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "connection refused or unreachable";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "connection reset";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "operation cancelled";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "malformed HTTP response";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "tls: handshake failed";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "tls: certificate verify failed: unknown authority";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "tls: certificate verify failed: not valid for the host name";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "tls: certificate verify failed: expired or not yet valid";
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return "tls: certificate verify failed: invalid certificate";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "tls: certificate verify failed: revoked";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
      return "http: response headers too large (over 1 MiB, or a folded field over 4 KiB)";
    case ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW:
      return "malformed HTTP response: chunk header line too long";
    default:
      break;
  }
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                               FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0,
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text != nullptr) {
    out = Narrow(std::wstring_view(text, n));
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
      out.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}

errors::Result<Route> Plan(const urls::URL& url) {
  // The host goes into request lines and fields as it is.
  for (char c : url.host) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b == 0x7F) {
      return errors::New("invalid host " + strconv::Quote(url.host) +
                         ": control character or blank");
    }
  }
  Route r;
  r.url = url;
  r.secure = url.scheme == "https" || url.scheme == "wss";
  r.hostname = url.Hostname();
  std::string port = url.Port();
  long p = port.empty() ? (r.secure ? 443 : 80) : std::strtol(port.c_str(), nullptr, 10);
  if (p <= 0 || p > 65535) return errors::New("invalid port " + strconv::Quote(port));
  r.port = static_cast<INTERNET_PORT>(p);
  auto proxy = ProxyFor(url, ProxyEnv::FromEnvironment());
  if (!proxy.ok()) return proxy.error();
  if (proxy->has_value()) {
    const std::string& scheme = (*proxy)->scheme;
    if (scheme != "http") {
      return errors::New("only http:// proxies are supported on Windows, not " + scheme + "://");
    }
    r.proxy = **proxy;
  }
  return r;
}

std::string ProxyAuthorization(const urls::URL& proxy) {
  if (proxy.userinfo.empty()) return "";
  auto creds = urls::PathUnescape(proxy.userinfo);
  return "Basic " + digest::Base64(creds.ok() ? *creds : proxy.userinfo);
}

namespace {

// What a handle's context value points to: it keeps the link alive until
// WinHTTP says the handle is closing.
struct Holder {
  std::shared_ptr<Link> link;
  bool websocket = false;
};

}  // namespace

DWORD_PTR Link::Attach(HINTERNET h) {
  auto* holder = new Holder{shared_from_this(), false};
  auto value = reinterpret_cast<DWORD_PTR>(holder);
  WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof value);
  return value;
}

DWORD_PTR Link::ForWebSocket() {
  return reinterpret_cast<DWORD_PTR>(new Holder{shared_from_this(), true});
}

void Link::Drop(DWORD_PTR value) { delete reinterpret_cast<Holder*>(value); }

void Link::Begin(Slot s) {
  std::lock_guard lock(mu_);
  slots_[s] = Outcome{};
}

void Link::Fail(Slot s, DWORD error) {
  Complete(s, error == 0 ? ERROR_WINHTTP_INTERNAL_ERROR : error, 0, 0);
}

void Link::Complete(Slot s, DWORD error, DWORD bytes, DWORD buffer_type) {
  {
    std::lock_guard lock(mu_);
    slots_[s] = Outcome{true, error, bytes, buffer_type};
  }
  cv_.notify_all();
}

bool Link::WaitUntil(Slot s, Clock::time_point until, const std::function<bool()>& stop) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, until, [&] { return slots_[s].done || stop(); });
  return slots_[s].done;
}

bool Link::Done(Slot s) {
  std::lock_guard lock(mu_);
  return slots_[s].done;
}

Outcome Link::Get(Slot s) {
  std::lock_guard lock(mu_);
  return slots_[s];
}

void Link::Wake() {
  { std::lock_guard lock(mu_); }
  cv_.notify_all();
}

std::string Link::SecureFailure() {
  DWORD f;
  {
    std::lock_guard lock(mu_);
    f = secure_flags_;
  }
  if (f == 0) return "";
  if (f & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return "unknown authority";
  if (f & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return "not valid for the host name";
  if (f & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return "expired or not yet valid";
  if (f & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return "revoked";
  if (f & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) return "revocation check failed";
  if (f & WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE) return "not for server use";
  if (f & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return "invalid certificate";
  return "security channel error";
}

void CALLBACK Link::Callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                             DWORD length) {
  if (context == 0) return;
  auto* holder = reinterpret_cast<Holder*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete holder;
    return;
  }
  Link& l = *holder->link;
  auto dword = [&] { return info != nullptr ? *static_cast<DWORD*>(info) : 0; };
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE: {
      std::lock_guard lock(l.mu_);
      l.secure_flags_ |= dword();
      break;
    }
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      l.Complete(kMain, 0, 0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      l.Complete(kMain, 0, dword(), 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      if (holder->websocket) {
        auto* st = static_cast<WINHTTP_WEB_SOCKET_STATUS*>(info);
        l.Complete(kRead, 0, st->dwBytesTransferred, st->eBufferType);
      } else {
        l.Complete(kMain, 0, length, 0);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      if (holder->websocket) {
        l.Complete(kWrite, 0, static_cast<WINHTTP_WEB_SOCKET_STATUS*>(info)->dwBytesTransferred, 0);
      } else {
        l.Complete(kMain, 0, dword(), 0);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_CLOSE_COMPLETE:
      l.Complete(kClose, 0, 0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      if (holder->websocket) {
        auto* r = static_cast<WINHTTP_WEB_SOCKET_ASYNC_RESULT*>(info);
        Slot s = kClose;
        if (r->Operation == WINHTTP_WEB_SOCKET_SEND_OPERATION) s = kWrite;
        if (r->Operation == WINHTTP_WEB_SOCKET_RECEIVE_OPERATION) s = kRead;
        l.Complete(s, r->AsyncResult.dwError, 0, 0);
      } else {
        l.Complete(kMain, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError, 0, 0);
      }
      break;
    default:
      break;
  }
}

void Handles::Close() {
  for (HINTERNET* h : {&request, &connect, &session}) {
    if (*h != nullptr) WinHttpCloseHandle(*h);
    *h = nullptr;
  }
}

namespace {

errors::Error LastError(const char* what) {
  return errors::New(std::string(what) + ": " + ErrorText(GetLastError()));
}

void SetDword(HINTERNET h, DWORD option, DWORD value) {
  WinHttpSetOption(h, option, &value, sizeof value);
}

}  // namespace

errors::Error OpenRequest(const Route& route, const std::string& method, const std::string& target,
                          Link& link, Handles& h) {
  std::wstring proxy_name;
  if (route.proxy) {
    proxy_name = Wide(route.proxy->Port().empty() ? route.proxy->host + ":80" : route.proxy->host);
  }
  h.session = WinHttpOpen(
      nullptr, route.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      route.proxy ? proxy_name.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
      WINHTTP_FLAG_ASYNC);
  if (h.session == nullptr) return LastError("winhttp");
  // Zero: no limit of WinHTTP's own.
  WinHttpSetTimeouts(h.session, 0, 0, 0, 0);
  SetDword(h.session, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, kHeaderLimit);
  SetDword(h.session, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  // The websocket's close is not among "all completions".
  constexpr DWORD kEvents = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                            WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                            WINHTTP_CALLBACK_STATUS_CLOSE_COMPLETE |
                            WINHTTP_CALLBACK_STATUS_SHUTDOWN_COMPLETE;
  if (WinHttpSetStatusCallback(h.session, &Link::Callback, kEvents, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return LastError("winhttp");
  }
  std::wstring host = Wide(route.hostname);
  h.connect = WinHttpConnect(h.session, host.c_str(), route.port, 0);
  if (h.connect == nullptr) return LastError("winhttp");
  std::wstring verb = Wide(method);
  std::wstring object = Wide(target);
  // The target is escaped already and goes out as it is.
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  if (route.secure) flags |= WINHTTP_FLAG_SECURE;
  h.request = WinHttpOpenRequest(h.connect, verb.c_str(), object.c_str(), nullptr,
                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (h.request == nullptr) return LastError("winhttp");
  link.Attach(h.request);
  // The caller decides on redirects, keeps no cookies and sends no
  // credentials it was not given.
  SetDword(h.request, WINHTTP_OPTION_DISABLE_FEATURE,
           WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE);
  SetDword(h.request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  SetDword(h.request, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
  SetDword(h.request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, kHeaderLimit);
  if (route.proxy && !route.proxy->userinfo.empty()) {
    // For a tunnel, whose CONNECT takes no fields of ours: WinHTTP answers
    // the proxy's challenge with them.
    const std::string& ui = route.proxy->userinfo;
    size_t colon = ui.find(':');
    auto user = urls::PathUnescape(ui.substr(0, colon));
    auto pass = urls::PathUnescape(colon == std::string::npos ? "" : ui.substr(colon + 1));
    std::wstring u = Wide(user.ok() ? *user : ui.substr(0, colon));
    std::wstring p = Wide(pass.ok() ? *pass : "");
    WinHttpSetOption(h.request, WINHTTP_OPTION_PROXY_USERNAME, u.data(),
                     static_cast<DWORD>(u.size()));
    WinHttpSetOption(h.request, WINHTTP_OPTION_PROXY_PASSWORD, p.data(),
                     static_cast<DWORD>(p.size()));
  }
  return {};
}

namespace {

// Header bytes as WinHTTP widened them: each char below 0x100 is the byte.
std::string Bytes(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (wchar_t c : s) {
    if (c < 0x100) {
      out.push_back(static_cast<char>(c));
    } else {
      out += Narrow(std::wstring_view(&c, 1));
    }
  }
  return out;
}

std::optional<std::wstring> QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  buf.resize(size / sizeof(wchar_t));
  return buf;
}

}  // namespace

errors::Result<Head> QueryHead(HINTERNET request) {
  Head head;
  DWORD code = 0, size = sizeof code;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
    return errors::New("malformed HTTP response: no status code");
  }
  head.status_code = static_cast<int>(code);
  if (auto t = QueryText(request, WINHTTP_QUERY_STATUS_TEXT)) head.reason = Bytes(*t);
  if (auto t = QueryText(request, WINHTTP_QUERY_VERSION)) head.proto = Bytes(*t);
  if (head.proto.empty()) head.proto = "HTTP/1.1";
  if (auto t = QueryText(request, WINHTTP_QUERY_RAW_HEADERS_CRLF)) head.raw = Bytes(*t);
  return head;
}

}  // namespace http::win

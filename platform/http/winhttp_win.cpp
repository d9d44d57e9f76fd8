#include "platform/http/winhttp_win.h"

#include <cstdlib>
#include <cstring>

#include "platform/http/backend.h"
#include "platform/http/http.h"
#include "platform/http/proxy.h"
#include "platform/os/os.h"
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
      // With the certificate fine, an older protocol is the common cause.
      return "tls: handshake failed (TLS 1.2 or later is required)";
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
  if (auto err = detail::CheckHost(url.host)) return err;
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
    // The first outcome stands: a check that ended the call has said why.
    if (slots_[s].done) return;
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
    if (!trust_failure_.empty()) return trust_failure_;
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

void CALLBACK Link::Callback(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID info,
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
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      // The handshake is done and nothing of the request has gone out.
      if (l.trust_ && !holder->websocket) l.Check(h);
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE: {
      std::lock_guard lock(l.mu_);
      l.secure_flags_ |= dword();
      break;
    }
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      if (l.trust_ && !holder->websocket && !l.trust_checked_) {
        l.Refuse("not checked against the bundle");
        break;
      }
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

void Link::CheckWith(std::shared_ptr<const Trust> trust, std::string host,
                     std::shared_ptr<std::atomic<HINTERNET>> request) {
  trust_ = std::move(trust);
  trust_host_ = std::move(host);
  request_ = std::move(request);
}

void Link::Check(HINTERNET request) {
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof cert;
  std::string why = "no certificate";
  if (WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) &&
      cert != nullptr) {
    why = trust_->Verify(cert, trust_host_);
    CertFreeCertificateContext(cert);
  }
  if (why.empty()) {
    trust_checked_ = true;
    return;
  }
  Refuse(why);
}

void Link::Refuse(const std::string& why) {
  {
    std::lock_guard lock(mu_);
    trust_failure_ = why;
  }
  // Closing the handle ends the request before it is sent; the waiting
  // thread hears of it at once.
  Complete(kMain, ERROR_WINHTTP_SECURE_FAILURE, 0, 0);
  if (HINTERNET r = request_->exchange(nullptr)) WinHttpCloseHandle(r);
}

namespace {

std::string ReadWhole(const std::string& path, errors::Error* err) {
  std::wstring wpath = Wide(path);
  HANDLE f = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    *err = errors::New("open " + path + ": " + ErrorText(GetLastError()));
    return "";
  }
  std::string data;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) data.append(buf, n);
  CloseHandle(f);
  return data;
}

}  // namespace

errors::Result<std::shared_ptr<Trust>> Trust::Load(const std::string& pem_file) {
  errors::Error err;
  std::string pem = ReadWhole(pem_file, &err);
  if (err) return errors::New("tls: " + err.message());
  auto t = std::shared_ptr<Trust>(new Trust());
  t->roots_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (t->roots_ == nullptr) return errors::New("tls: " + ErrorText(GetLastError()));
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int count = 0;
  for (size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    std::string block = pem.substr(at, end + kEnd.size() - at);
    at = end + kEnd.size();
    DWORD n = 0;
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &n, nullptr, nullptr)) {
      continue;
    }
    std::string der(n, '\0');
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &n,
                              nullptr, nullptr)) {
      continue;
    }
    if (CertAddEncodedCertificateToStore(t->roots_, X509_ASN_ENCODING,
                                         reinterpret_cast<const BYTE*>(der.data()), n,
                                         CERT_STORE_ADD_USE_EXISTING, nullptr)) {
      ++count;
    }
  }
  if (count == 0) return errors::New("tls: no certificates in " + pem_file);
  return t;
}

Trust::~Trust() {
  if (roots_ != nullptr) CertCloseStore(roots_, 0);
}

std::string Trust::Verify(PCCERT_CONTEXT cert, const std::string& host) const {
  // The chain is built with the bundle beside the server's own
  // certificates; it is trusted when its root is one of the bundle's.
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  LPSTR usage = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = &usage;
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (extra == nullptr) return "cannot build the chain";
  CertAddStoreToCollection(extra, roots_, 0, 0);
  if (cert->hCertStore != nullptr) CertAddStoreToCollection(extra, cert->hCertStore, 0, 0);
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  BOOL built = CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain);
  CertCloseStore(extra, 0);
  if (!built || chain == nullptr) return "cannot build the chain";
  std::string why;
  const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
  PCCERT_CONTEXT root = simple != nullptr && simple->cElement > 0
                            ? simple->rgpElement[simple->cElement - 1]->pCertContext
                            : nullptr;
  PCCERT_CONTEXT mine = root == nullptr
                            ? nullptr
                            : CertFindCertificateInStore(roots_, X509_ASN_ENCODING, 0,
                                                         CERT_FIND_EXISTING, root, nullptr);
  // The lookup matches issuer and serial number only, which a forged root
  // can copy: the bundle's certificate must be the very same bytes.
  bool same = mine != nullptr && mine->cbCertEncoded == root->cbCertEncoded &&
              std::memcmp(mine->pbCertEncoded, root->pbCertEncoded, root->cbCertEncoded) == 0;
  if (mine != nullptr) CertFreeCertificateContext(mine);
  if (!same) {
    why = "unknown authority";
  } else {
    // Everything else the system checks for TLS, the name included; the
    // root is the bundle's, which the system need not know.
    std::wstring name = Wide(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
      why = "cannot check the chain";
    } else if (status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
      why = "not valid for the host name";
    } else if (status.dwError == static_cast<DWORD>(CERT_E_EXPIRED)) {
      why = "expired or not yet valid";
    } else if (status.dwError == static_cast<DWORD>(CERT_E_WRONG_USAGE)) {
      why = "not for server use";
    } else if (status.dwError != 0 && status.dwError != static_cast<DWORD>(CERT_E_UNTRUSTEDROOT)) {
      why = "chain not valid (" + ErrorText(status.dwError) + ")";
    }
  }
  CertFreeCertificateChain(chain);
  return why;
}

errors::Result<std::shared_ptr<Trust>> TrustFor(const std::string& ca_file) {
  std::string path = ca_file.empty() ? os::Getenv("SSL_CERT_FILE") : ca_file;
  if (path.empty()) return std::shared_ptr<Trust>();
  return Trust::Load(path);
}

void Handles::CloseRequest() {
  if (HINTERNET r = request_slot->exchange(nullptr)) WinHttpCloseHandle(r);
}

void Handles::Close() {
  CloseRequest();
  for (HINTERNET* h : {&connect, &session}) {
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
                          const std::shared_ptr<const Trust>& trust, Link& link, Handles& h) {
  std::wstring proxy_name;
  if (route.proxy) {
    proxy_name = Wide(route.proxy->Port().empty() ? route.proxy->host + ":80" : route.proxy->host);
  }
  // The agent also goes on a tunnel's CONNECT.
  std::wstring agent = Wide(http::UserAgent());
  h.session = WinHttpOpen(
      agent.c_str(), route.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      route.proxy ? proxy_name.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
      WINHTTP_FLAG_ASYNC);
  if (h.session == nullptr) return LastError("winhttp");
  // Zero: no limit of WinHTTP's own.
  WinHttpSetTimeouts(h.session, 0, 0, 0, 0);
  // Nothing older than TLS 1.2, whatever the system allows; systems that
  // know no TLS 1.3 refuse the flag for it.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(h.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    if (!WinHttpSetOption(h.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols)) {
      return LastError("tls: cannot require TLS 1.2");
    }
  }
  SetDword(h.session, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, kHeaderLimit);
  SetDword(h.session, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  // The websocket's close is not among "all completions".
  constexpr DWORD kEvents =
      WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
      WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_STATUS_CLOSE_COMPLETE |
      WINHTTP_CALLBACK_STATUS_SHUTDOWN_COMPLETE | WINHTTP_CALLBACK_STATUS_SENDING_REQUEST;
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
  HINTERNET request = WinHttpOpenRequest(h.connect, verb.c_str(), object.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (request == nullptr) return LastError("winhttp");
  h.request_slot->store(request);
  h.context = link.Attach(request);
  if (trust && route.secure) {
    // WinHTTP would ask the system's store; the link asks the bundle.
    SetDword(request, WINHTTP_OPTION_SECURITY_FLAGS, SECURITY_FLAG_IGNORE_UNKNOWN_CA);
    link.CheckWith(trust, route.hostname, h.request_slot);
  }
  // The caller decides on redirects, keeps no cookies and sends no
  // credentials it was not given.
  SetDword(request, WINHTTP_OPTION_DISABLE_FEATURE,
           WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE);
  SetDword(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  SetDword(request, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
  SetDword(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, kHeaderLimit);
  if (route.proxy && !route.proxy->userinfo.empty()) {
    // For a tunnel, whose CONNECT takes no fields of ours: WinHTTP answers
    // the proxy's challenge with them.
    const std::string& ui = route.proxy->userinfo;
    size_t colon = ui.find(':');
    auto user = urls::PathUnescape(ui.substr(0, colon));
    auto pass = urls::PathUnescape(colon == std::string::npos ? "" : ui.substr(colon + 1));
    std::wstring u = Wide(user.ok() ? *user : ui.substr(0, colon));
    std::wstring p = Wide(pass.ok() ? *pass : "");
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, u.data(),
                     static_cast<DWORD>(u.size()));
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, p.data(),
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

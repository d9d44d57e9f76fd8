// What the WinHTTP back-ends of the HTTP and websocket clients share: the
// route to a server (the host check, the proxy from the environment), the
// asynchronous session and request handles, and the link that carries
// WinHTTP's completions to the thread waiting for them. Only the *_win.cpp
// back-ends include this header.
//
// Every call is asynchronous: a thread that waits for one waits on the
// link, never inside WinHTTP, so a cancel, a Close or a limit ends the wait
// at once; the handles are then closed and WinHTTP finishes on its own
// time with buffers that the link keeps alive.
#pragma once

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/result.h"
#include "platform/urls/urls.h"
#include "platform/utf8/utf16.h"

namespace http::win {

using utf8::Narrow;
using utf8::Wide;

// A WinHTTP or system error code as words.
std::string ErrorText(DWORD code);

// Where a connection goes.
struct Route {
  urls::URL url;         // http, https, ws or wss
  bool secure = false;   // https or wss
  std::string hostname;  // without brackets
  INTERNET_PORT port = 0;
  std::optional<urls::URL> proxy;  // an http:// proxy
};

// The route to url with the proxy the environment names for it. Hosts with
// blanks or control bytes are refused, and so are proxies other than
// http:// (WinHTTP has no SOCKS).
errors::Result<Route> Plan(const urls::URL& url);

// The slots of the calls that may be in flight at once: one at a time on
// an HTTP request; a read, a write and the close on a websocket.
enum Slot { kMain = 0, kRead, kWrite, kClose, kSlots };

struct Outcome {
  bool done = false;
  DWORD error = 0;  // 0: success
  DWORD bytes = 0;
  DWORD buffer_type = 0;  // of a websocket receive
};

using Clock = std::chrono::steady_clock;

// Certificate authorities trusted instead of the system's, from a PEM
// bundle.
class Trust {
 public:
  static errors::Result<std::shared_ptr<Trust>> Load(const std::string& pem_file);
  ~Trust();
  // "" when cert chains up to one of the authorities and is valid for
  // host; otherwise what is wrong with it.
  std::string Verify(PCCERT_CONTEXT cert, const std::string& host) const;

 private:
  HCERTSTORE roots_ = nullptr;
};

// The bundle a client with ca_file trusts: ca_file, else $SSL_CERT_FILE,
// else none (the system's store).
errors::Result<std::shared_ptr<Trust>> TrustFor(const std::string& ca_file);

class Link : public std::enable_shared_from_this<Link> {
 public:
  // h reports its completions here, and holds the link until WinHTTP
  // closes it. Returns the context value for calls that take one.
  DWORD_PTR Attach(HINTERNET h);
  // The context value for a websocket handle still to be made; Drop it
  // when no handle took it.
  DWORD_PTR ForWebSocket();
  static void Drop(DWORD_PTR value);

  // Before a call on slot s; Fail when the call failed at once.
  void Begin(Slot s);
  void Fail(Slot s, DWORD error);
  // Waits until slot s completes, until `until`, or until stop() holds
  // (looked at under the link's lock, and again at each Wake). True when
  // the slot has completed.
  bool WaitUntil(Slot s, Clock::time_point until, const std::function<bool()>& stop);
  bool Done(Slot s);
  Outcome Get(Slot s);
  // Makes waiting threads look again (at a cancel, a Close).
  void Wake();

  // The certificate problems WinHTTP reported, or the check against a
  // bundle of one's own found, as words ("" if none).
  std::string SecureFailure();

  // Checks the server's certificate against trust before the request
  // goes out, and ends the request when it fails. request is the handle
  // both the link and Handles may close: whoever takes it first.
  void CheckWith(std::shared_ptr<const Trust> trust, std::string host,
                 std::shared_ptr<std::atomic<HINTERNET>> request);

  // The status callback of every handle; the context value says which link.
  static void CALLBACK Callback(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD length);

 private:
  void Complete(Slot s, DWORD error, DWORD bytes, DWORD buffer_type);
  void Check(HINTERNET request);
  // Ends the request with why as its certificate failure.
  void Refuse(const std::string& why);

  std::mutex mu_;
  std::condition_variable cv_;
  Outcome slots_[kSlots];
  DWORD secure_flags_ = 0;
  std::shared_ptr<const Trust> trust_;
  std::string trust_host_, trust_failure_;
  // Set once the bundle check passed: with a bundle, no reply is taken
  // from a server whose certificate was never checked.
  std::atomic<bool> trust_checked_{false};
  std::shared_ptr<std::atomic<HINTERNET>> request_;
};

// The handles of one request, closed request first.
struct Handles {
  HINTERNET session = nullptr, connect = nullptr;
  bool own_session = true;  // else the process's, which is never closed
  // The request's context value, which WinHttpSendRequest sets again.
  DWORD_PTR context = 0;
  // Shared with the link, which closes it when the certificate fails.
  std::shared_ptr<std::atomic<HINTERNET>> request_slot =
      std::make_shared<std::atomic<HINTERNET>>(nullptr);
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() { Close(); }
  HINTERNET request() const { return request_slot->load(); }
  void CloseRequest();
  void Close();
};

// Opens a session for the route (with its proxy), the connection and the
// request for method and target, all reporting to link. Redirects,
// cookies and automatic logons are off; WinHTTP's own time limits too (the
// callers keep theirs). With shared_trust (naming the bundle trust is
// from, "" for the system's) the request goes in the process's session for
// its proxy and trust, whose idle connections WinHTTP keeps for the next
// request; without, in a session of its own with keep-alive off.
errors::Error OpenRequest(const Route& route, const std::string& method, const std::string& target,
                          const std::shared_ptr<const Trust>& trust, Link& link, Handles& h,
                          const std::string* shared_trust = nullptr);

// The response's status line parts and header fields, as sent.
struct Head {
  int status_code = 0;
  std::string reason, proto;
  std::string raw;  // the header block, CRLF-separated
};
errors::Result<Head> QueryHead(HINTERNET request);

// The size of a reply's header block WinHTTP accepts.
inline constexpr DWORD kHeaderLimit = 1 << 20;

}  // namespace http::win

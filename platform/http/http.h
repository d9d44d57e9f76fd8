// The HTTP client every network caller uses. One request goes out with its
// body from memory; the response comes back as soon as its headers have
// arrived, with a body that is read piece by piece and can be closed from
// another thread to end a blocked read.
//
// Always on: certificate and host-name checks; only http and https; the
// request path sent byte for byte; header values with CR or LF refused before
// anything is sent. On a redirect Authorization never goes to another host
// and https never falls back to http. Proxies (http:// or socks5://) come
// from the environment (loopback never proxied). A reply's header block is
// bounded (1 MiB; a folded field 4 KiB; one field's name or value 64 KiB)
// and refused past that. Every client
// of the process shares a pool of idle keep-alive connections, each host
// (with its proxy and trust) its own: a connection goes back to it once
// its reply was read to the end and closed. A request lost on a kept
// connection before any byte of its reply goes again once, on a new
// connection, as its Resend says. There is no time limit unless
// the client sets one (a connect, idle or total limit, or a floor on the
// rate); the context cancels the request and its body.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/http/headers.h"
#include "platform/io/io.h"

namespace http {

// A request's body: bytes that every copy of the request shares and none
// changes, so a redirect that sends the body again and the back-end that
// writes it out hold no copy of their own. Taken from a string by moving.
class RequestBody {
 public:
  RequestBody() = default;
  RequestBody(std::nullopt_t) {}
  RequestBody(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  RequestBody(const char* bytes) : RequestBody(std::string(bytes)) {}
  RequestBody(std::optional<std::string> bytes) {
    if (bytes) *this = RequestBody(std::move(*bytes));
  }

  bool has_value() const { return bytes_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // The bytes; empty when there is no body.
  const std::string& operator*() const { return bytes_ ? *bytes_ : Empty(); }
  const std::string* operator->() const { return &**this; }
  const char* data() const { return (**this).data(); }
  size_t size() const { return (**this).size(); }
  void reset() { bytes_.reset(); }

 private:
  static const std::string& Empty();
  std::shared_ptr<const std::string> bytes_;
};

// What becomes of a request lost on a kept connection before any byte of
// its reply: the server may have applied it or not, and only the caller
// knows whether a second one would apply it twice.
enum class Resend {
  // Once more on a new connection for GET, HEAD, PUT and DELETE; never for
  // the others, which may meet a lost kept connection and fail.
  kByMethod,
  // Once more on a new connection: a repeat changes nothing.
  kAgain,
  // Never twice: it goes on a new connection, so that no kept one that the
  // server is closing can lose it.
  kNever,
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Sent with its length as Content-Length. POST, PUT and PATCH without a
  // body send an empty one.
  RequestBody body;
  Resend resend = Resend::kByMethod;
};

// A response body. Read gives the bytes as they arrive and io::Eof() at the
// end; Close may come from any thread, at any time, and makes a blocked Read
// return at once.
class Body : public io::Reader, public io::Closer {
 public:
  ~Body() override = default;
};

struct Response {
  int status_code = 0;
  std::string status;  // "200 OK"
  std::string proto;   // "HTTP/1.1"
  Headers headers;
  std::shared_ptr<Body> body;  // never null
  std::string url;             // the URL that answered (after redirects)
  // The request went a second time, its first send lost with no reply: what
  // answers may be the outcome of the first.
  bool resent = false;
};

// What a redirect policy is asked about.
struct Redirect {
  int status_code = 0;
  std::string location;  // the Location header as sent
  std::string method;    // of the request that would follow
  std::string url;       // the resolved target
  int previous = 0;      // requests already made in this exchange
};
// Returns an error to refuse the redirect: the exchange then fails with that
// error inside a RequestError whose url() is the target.
using RedirectPolicy = std::function<errors::Error(const Redirect&)>;

// Follows up to 10 redirects.
errors::Error DefaultRedirectPolicy(const Redirect& r);

struct ClientOptions {
  RedirectPolicy redirect_policy;  // empty: DefaultRedirectPolicy
  // Zero means no limit (the default everywhere).
  std::chrono::milliseconds connect_timeout{0};
  // Fails a request or body read when no byte arrives for this long.
  std::chrono::milliseconds idle_timeout{0};
  // Fails a request that has not ended this long after Do began: redirects,
  // headers and reading the body all count.
  std::chrono::milliseconds total_timeout{0};
  // Fails a request whose bytes arrive more slowly on average than
  // low_speed_limit bytes a second over a period of low_speed_time spent
  // waiting for them (time the caller spends away from Read does not
  // count). Either one zero means no floor.
  size_t low_speed_limit = 0;
  std::chrono::milliseconds low_speed_time{0};
  // A PEM bundle trusted instead of the system's; empty means $SSL_CERT_FILE
  // when set, else the system's bundle.
  std::string ca_file;
};

// The cause of a request ended by one of the limits of ClientOptions.
class LimitError : public errors::ErrorBase {
 public:
  explicit LimitError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// A failed exchange: `<Method> "<url>": <cause>` (method as in "Get").
class RequestError : public errors::ErrorBase {
 public:
  RequestError(std::string method, std::string url, errors::Error cause,
               std::optional<Redirect> refused = std::nullopt)
      : method_(std::move(method)),
        url_(std::move(url)),
        cause_(std::move(cause)),
        refused_(std::move(refused)) {}
  std::string Text() const override;
  errors::Error Cause() const override { return cause_; }
  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  // Set when a redirect policy refused to follow.
  const std::optional<Redirect>& refused_redirect() const { return refused_; }

 private:
  std::string method_, url_;
  errors::Error cause_;
  std::optional<Redirect> refused_;
};

class Client {
 public:
  explicit Client(ClientOptions options = {}) : options_(std::move(options)) {}

  // Sends req and waits for the response headers. Any status comes back as a
  // response; only transport failures (and refused redirects) are errors, as
  // RequestError. The context also governs reading the body.
  errors::Result<Response> Do(const context::Context& ctx, const Request& req) const;

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
};

// The process-wide client with the default options.
const Client& DefaultClient();

// The User-Agent every request carries unless its caller sets one ("tolv"
// until SetUserAgent). The program sets its name and version once, before
// any request.
void SetUserAgent(std::string agent);
std::string UserAgent();

// Closes the keep-alive connections the process holds at rest, so that a
// server stopping now sees them go instead of waiting out its idle time.
void CloseIdleConnections();

// Reads the whole body, failing past limit bytes, and closes it.
errors::Result<std::string> ReadBody(Response& resp, size_t limit = static_cast<size_t>(-1));

}  // namespace http

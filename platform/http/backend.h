// What the back-ends share beside the limits (limits.h): the checks of a
// host and of a reply's codings, the field lines a request sends, and the
// reply body over a transfer.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/errors/error.h"
#include "platform/http/headers.h"
#include "platform/http/http.h"
#include "platform/urls/urls.h"

namespace http::detail {

// The host goes into request lines and fields as it is: a control
// character or a blank in it is refused.
errors::Error CheckHost(const std::string& host);

// Proxy-Authorization for the proxy's user info ("" without one).
std::string ProxyAuthorization(const urls::URL& proxy);

// Only chunked is decoded; a reply with any other Transfer-Encoding would
// pass the coded bytes for the body, and is refused, as is a body in a
// Content-Encoding other than identity.
errors::Error CheckCodings(const Headers& headers);

// The field lines of req as they go out ("Name: value\r\n" each): only the
// caller's, then User-Agent when the caller set none, then Content-Length when a body goes out and
// the caller set none, then Proxy-Authorization for proxy (the proxy req is forwarded to, or null)
// when it has credentials and the caller set none. *body is set to what follows the header block,
// the request's own bytes shared: empty when no body goes out.
std::string FieldLines(const Request& req, const urls::URL* proxy, RequestBody* body);

// Whether req, lost after it went out and before any byte of its reply,
// goes once more on a new connection (Resend); reused tells whether the
// connection it was lost on was a kept one.
bool SendsAgain(const Request& req, bool reused);

// The failure of a request that went out and was not sent again, with the
// words that say so; the cause stays beneath it. reused: it was lost on a
// kept connection.
errors::Error NotSentAgain(const errors::Error& cause, bool reused);

// "http: read on closed response body".
errors::Error ClosedBodyError();

// A reply's body over a back-end's transfer T, which has: closed (atomic),
// HasPending(), Pump() (reads until bytes are pending or the body has
// ended), Take(buf, n) (moves up to n pending bytes out), Wake() (wakes the
// wait in flight) and Cleanup(); and may have PumpInto(buf, n), a Pump whose
// first bytes go straight into buf (how many). Reads take turns; a Close from another
// thread wakes a read that waits and makes it fail.
template <class T>
class TransferBody : public Body {
 public:
  explicit TransferBody(std::shared_ptr<T> t) : t_(std::move(t)) {}
  ~TransferBody() override { (void)Close(); }

  errors::Result<size_t> Read(char* buf, size_t n) override {
    if (t_->closed) return ClosedBodyError();
    std::lock_guard lock(io_mu_);
    if (t_->closed) return ClosedBodyError();
    if (n == 0) return size_t{0};
    if (!t_->HasPending()) {
      if constexpr (requires { t_->PumpInto(buf, n); }) {
        auto got = t_->PumpInto(buf, n);
        if (!got.ok()) return got.error();
        if (*got > 0) return *got;
      } else if (auto err = t_->Pump()) {
        return err;
      }
    }
    if (t_->HasPending()) return t_->Take(buf, n);
    return io::Eof();
  }

  errors::Error Close() override {
    if (t_->closed.exchange(true)) return {};
    t_->Wake();
    std::lock_guard lock(io_mu_);
    t_->Cleanup();
    return {};
  }

 private:
  std::shared_ptr<T> t_;
  std::mutex io_mu_;
};

}  // namespace http::detail

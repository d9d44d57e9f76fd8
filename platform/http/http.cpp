/*
 * Carries a request through its redirects: Client::Do checks it, then loops over
 * detail::RoundTrip, building each next request from the current one and the Location header until
 * a reply is not a redirect or a step fails. Failures leave Do as a RequestError with the caller's
 * first method, even after a redirect has changed the method. The process-wide default client and
 * the mutex-guarded User-Agent text are also kept here.
 */
#include "platform/http/http.h"

#include <cctype>
#include <mutex>

#include "platform/http/roundtrip.h"
#include "platform/strconv/quote.h"
#include "platform/urls/urls.h"

namespace http {
namespace {

// "GET" -> "Get", as request errors name the method.
std::string MethodOp(const std::string& method) {
  // An empty method reads as "Get" in the error text, though CheckRequest refuses to send it.
  std::string op = method.empty() ? "Get" : method;
  for (size_t i = 1; i < op.size(); ++i) {
    op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  }
  return op;
}

bool IsToken(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

errors::Result<urls::URL> CheckRequest(const Request& req) {
  if (!IsToken(req.method)) {
    return errors::New("net/http: invalid method " + strconv::Quote(req.method));
  }
  auto url = urls::Parse(req.url);
  if (!url.ok()) return url.error();
  if (url->scheme != "http" && url->scheme != "https") {
    return errors::New("unsupported protocol scheme " + strconv::Quote(url->scheme));
  }
  if (url->host.empty() || url->Hostname().empty()) {
    return errors::New("http: no Host in request URL");
  }
  if (auto err = ValidateHeaders(req.headers)) return err;
  return url;
}

bool IsRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

const std::string& RequestBody::Empty() {
  static const std::string empty;
  return empty;
}

std::string RequestError::Text() const {
  return fmt::format("{} {}: {}", MethodOp(method_), strconv::Quote(url_), cause_.message());
}

errors::Error DefaultRedirectPolicy(const Redirect& r) {
  if (r.previous >= 10) return errors::New("stopped after 10 redirects");
  return {};
}

errors::Result<Response> Client::Do(const context::Context& ctx, const Request& req) const {
  const std::string first_method = req.method;
  Request cur = req;
  auto url = CheckRequest(cur);
  if (!url.ok()) return errors::Error::Make<RequestError>(first_method, cur.url, url.error());
  // The two arms differ in type, so the result is a temporary RedirectPolicy that the const
  // reference keeps alive until Do returns.
  const RedirectPolicy& policy =
      options_.redirect_policy ? options_.redirect_policy : DefaultRedirectPolicy;
  // The total limit covers the whole exchange: each hop gets what is left.
  const auto start = std::chrono::steady_clock::now();
  // A copy, so that the total limit can shrink per hop while options_ stays as set.
  ClientOptions hop = options_;
  bool resent = false;

  for (int made = 1;; ++made) {
    if (auto err = ctx.Err()) return errors::Error::Make<RequestError>(first_method, cur.url, err);
    if (options_.total_timeout.count() > 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      // Must come before the subtraction: with a limit of 1000 ms and 1000 ms spent, the rest
      // would be 0, which means no limit. With 400 ms spent, the hop gets 600.
      if (spent >= options_.total_timeout) {
        return errors::Error::Make<RequestError>(
            first_method, cur.url,
            errors::Error::Make<LimitError>("request took longer than its time limit"));
      }
      hop.total_timeout = options_.total_timeout - spent;
    }
    auto resp = detail::RoundTrip(ctx, cur, *url, hop);
    if (!resp.ok()) return errors::Error::Make<RequestError>(first_method, cur.url, resp.error());
    // Sticky across hops, so a resend before a redirect still shows in the final response.
    resent = resent || resp->resent;
    std::string location = resp->headers.Get("Location");
    // Other codes such as 304, and redirects without a Location, go to the caller with the body
    // still open.
    if (!IsRedirect(resp->status_code) || location.empty()) {
      resp->url = cur.url;
      resp->resent = resent;
      return resp;
    }
    (void)resp->body->Close();

    auto next_url = urls::ResolveReference(*url, location);
    if (!next_url.ok()) {
      return errors::Error::Make<RequestError>(
          first_method, cur.url,
          errors::Wrap(next_url.error(),
                       "failed to parse Location header " + strconv::Quote(location)));
    }
    Request next = cur;
    next.url = next_url->String();
    int sc = resp->status_code;
    // A POST answered by 302 becomes a GET without body or content fields, while a PUT answered by
    // 302 stays a PUT with its body. 307 and 308 keep method and body.
    if (((sc == 301 || sc == 302) && cur.method == "POST") || (sc == 303 && cur.method != "HEAD")) {
      next.method = "GET";
      next.body.reset();
      next.headers.Del("Content-Type");
      next.headers.Del("Content-Length");
    }
    // Credentials belong to the host they were given for.
    if (!EqualFold(next_url->host, url->host)) {
      // Each request is copied from the one before, so fields dropped here stay dropped even if a
      // later redirect leads back to the first host.
      for (const char* h : {"Authorization", "Proxy-Authorization", "Www-Authenticate", "Cookie",
                            "Cookie2", "Host"}) {
        next.headers.Del(h);
      }
    }
    Redirect info{sc, location, next.method, next.url, made};
    // The policy sees every target, even one that is not followed: a
    // refusing policy is how a caller reads where a redirect points.
    if (auto err = policy(info)) {
      // Carries info along, so refused_redirect() is set for a policy refusal and for no other
      // failure.
      return errors::Error::Make<RequestError>(first_method, next.url, err, info);
    }
    // CheckRequest saw only the first URL, so each target's scheme is tested here.
    if (next_url->scheme != "http" && next_url->scheme != "https") {
      return errors::Error::Make<RequestError>(
          first_method, next.url,
          errors::New("unsupported protocol scheme " + strconv::Quote(next_url->scheme)));
    }
    // Applies even when the caller's policy has accepted the redirect.
    if (url->scheme == "https" && next_url->scheme == "http") {
      return errors::Error::Make<RequestError>(first_method, next.url,
                                               errors::New("redirect from https to http refused"));
    }
    // Moved only after the last check, because the tests above compare the target with the current
    // URL.
    cur = std::move(next);
    url = std::move(next_url);
  }
}

namespace {

struct Agent {
  std::mutex mu;
  std::string text = "tolv";
};

Agent& TheAgent() {
  // Never freed, so it can still be used while static objects are being destroyed at exit.
  static Agent* agent = new Agent();
  return *agent;
}

}  // namespace

void SetUserAgent(std::string agent) {
  std::lock_guard lock(TheAgent().mu);
  TheAgent().text = std::move(agent);
}

std::string UserAgent() {
  std::lock_guard lock(TheAgent().mu);
  // The returned copy is made while the lock is held, so a concurrent SetUserAgent cannot change
  // it midway.
  return TheAgent().text;
}

const Client& DefaultClient() {
  static const Client* client = new Client();
  return *client;
}

errors::Result<std::string> ReadBody(Response& resp, size_t limit) {
  // The result is kept, not returned at once, so the body is closed after a failed read too.
  auto data = io::ReadAll(*resp.body, limit);
  (void)resp.body->Close();
  return data;
}

}  // namespace http

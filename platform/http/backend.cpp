/*
 * Holds the HTTP rules around sending a request and accepting its answer, with the network left to
 * the callers. FieldLines builds the header lines and picks the body, adding defaults only where
 * the request has no field of that name. CheckCodings refuses codings that would not be undone,
 * and SendsAgain decides whether a request is repeated.
 */
#include "platform/http/backend.h"

#include "platform/digest/digest.h"
#include "platform/strconv/quote.h"

namespace http::detail {

errors::Error ClosedBodyError() {
  static const errors::Error e = errors::New("http: read on closed response body");
  return e;
}

errors::Error CheckHost(const std::string& host) {
  for (char c : host) {
    auto b = static_cast<unsigned char>(c);
    // The unsigned cast lets UTF-8 hosts pass: byte 0xC3 in a signed char is negative and would
    // count as below 0x21.
    if (b < 0x21 || b == 0x7F) {
      return errors::New("invalid host " + strconv::Quote(host) + ": control character or blank");
    }
  }
  return {};
}

std::string ProxyAuthorization(const urls::URL& proxy) {
  if (proxy.userinfo.empty()) return "";
  auto creds = urls::PathUnescape(proxy.userinfo);
  // Basic wants the plain text, so user:p%40ss is encoded as user:p@ss; userinfo that does not
  // unescape goes as written.
  return "Basic " + digest::Base64(creds.ok() ? *creds : proxy.userinfo);
}

std::string FieldLines(const Request& req, const urls::URL* proxy, RequestBody* body) {
  const std::string& m = req.method;
  // POST, PUT and PATCH count as having a body even when none was given, so a length is stated;
  // HEAD drops a given body.
  bool with_body =
      m != "HEAD" && (req.body.has_value() || m == "POST" || m == "PUT" || m == "PATCH");
  std::string lines;
  for (const auto& [k, v] : req.headers.fields()) {
    lines += v.empty() ? k + ":\r\n" : k + ": " + v + "\r\n";
  }
  if (!req.headers.Has("User-Agent")) lines += "User-Agent: " + UserAgent() + "\r\n";
  body->reset();
  if (with_body) {
    *body = req.body;
    if (!req.headers.Has("Content-Length")) {
      lines += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    }
  }
  if (proxy != nullptr && !req.headers.Has("Proxy-Authorization")) {
    std::string auth = ProxyAuthorization(*proxy);
    if (!auth.empty()) lines += "Proxy-Authorization: " + auth + "\r\n";
  }
  return lines;
}

bool SendsAgain(const Request& req, bool reused) {
  if (req.resend != Resend::kByMethod) return req.resend == Resend::kAgain;
  const std::string& m = req.method;
  // The server may close an idle connection just as it is reused, so a repeat is reasonable there;
  // POST is left out because it could act twice.
  return reused && (m == "GET" || m == "HEAD" || m == "PUT" || m == "DELETE");
}

errors::Error NotSentAgain(const errors::Error& cause, bool reused) {
  std::string text = cause.message();
  text += reused ? " (on a reused connection: the request may have reached the server, and was "
                   "not sent again)"
                 : " (the request may have reached the server, and was not sent again)";
  return errors::WithCause(std::move(text), cause);
}

errors::Error CheckCodings(const Headers& headers) {
  auto codings = headers.Values("Transfer-Encoding");
  // Chunked alone passes: gzip, chunked is refused whether it comes as one value or two.
  if (!codings.empty() && (codings.size() > 1 || !EqualFold(codings[0], "chunked"))) {
    std::string all;
    for (const auto& c : codings) all += (all.empty() ? "" : ", ") + c;
    return errors::New("http: unsupported Transfer-Encoding " + strconv::Quote(all));
  }
  // Nothing asks for a coding, and the body is passed on as it came: coded
  // bytes would reach the caller as if they were the content.
  for (const auto& c : headers.Values("Content-Encoding")) {
    if (!c.empty() && !EqualFold(c, "identity")) {
      return errors::New("http: unsupported Content-Encoding " + strconv::Quote(c));
    }
  }
  return {};
}

}  // namespace http::detail

#include "identity/answer_body.h"

#include "identity/identity.h"
#include "platform/urls/urls.h"

namespace identity::internal {

namespace {

// Answers are small; a body past this is no envelope of this service.
constexpr size_t kMaxBody = 16 << 20;

// Every form a secret may take inside a URL.
std::vector<std::string> Forms(const std::string& secret) {
  return {EscapeSegment(secret), urls::QueryEscape(secret), urls::PathEscape(secret), secret};
}

void ReplaceAll(std::string& s, const std::string& what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) {
    s.replace(at, what.size(), with);
  }
}

}  // namespace

errors::Result<std::string> AnswerBody(errors::Result<http::Response> reply) {
  if (!reply.ok()) return reply.error();
  http::Response& resp = *reply;
  if (resp.headers.Get("Content-Type").find("json") == std::string::npos) {
    (void)resp.body->Close();
    return errors::Errorf("failed to parse operation response status {}", resp.status_code);
  }
  return http::ReadBody(resp, kMaxBody);
}

std::string RedactURL(std::string_view raw, const std::vector<std::string>& secrets) {
  auto u = urls::Parse(raw);
  std::string shown;
  if (u.ok()) {
    shown = u->scheme.empty() ? u->raw_path : u->scheme + "://" + u->host + u->raw_path;
  } else {
    shown = std::string(raw.substr(0, raw.find_first_of("?#")));
  }
  for (const auto& secret : secrets) {
    for (const auto& form : Forms(secret)) ReplaceAll(shown, form, "<redacted>");
  }
  return shown;
}

errors::Error RedactRequestError(errors::Error err, const std::vector<std::string>& secrets) {
  if (!err.Is<http::RequestError>()) return err;
  const auto* re = err.As<http::RequestError>();
  return errors::Error::Make<http::RequestError>(re->method(), RedactURL(re->url(), secrets),
                                                 re->Cause(), re->refused_redirect());
}

}  // namespace identity::internal

#include <fmt/core.h>

#include "identity/answer_body.h"
#include "identity/envelope.h"
#include "identity/identity.h"
#include "platform/logging/plain.h"
#include "platform/settings/settings.h"
#include "platform/urls/urls.h"

namespace identity {

using internal::AnswerBody;

Config DefaultConfig() { return Config{"", buildsettings::IdentityURL()}; }

errors::Error InvalidActivationCode() {
  static const errors::Error kErr = errors::Error::Make<ErrInvalidActivationCode>();
  return kErr;
}

std::string EscapeSegment(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

namespace {

// The service's requests carry no time limit and the caller's context does
// not end them.
errors::Result<http::Response> Send(const http::Client& hc, http::Request req) {
  return hc.Do(context::Background(), req);
}

// A body of text members, in the order given.
json::Value Texts(std::initializer_list<std::pair<const char*, const std::string&>> members) {
  std::vector<json::Value::Member> out;
  for (const auto& [key, text] : members) out.emplace_back(key, json::Value::String(text));
  return json::Value::Object(std::move(out));
}

http::Request Post(const Config& c, const std::string& path, const json::Value& body) {
  http::Request req;
  req.method = "POST";
  req.url = c.Endpoint + path;
  // No Content-Type: the service takes the body as it is.
  req.body = json::Write(body, /*escape_html=*/true);
  return req;
}

http::Request WithBearer(http::Request req, const Config& c) {
  req.headers.Set("Authorization", "Bearer " + c.APIKey);
  return req;
}

}  // namespace

errors::Result<AuthenticationCode> SignIn::RequestAuthentication(
    const context::Context&, const AuthenticationRequestParams& p) const {
  json::Value body =
      Texts({{"email", p.email}, {"password", p.password}, {"redirectURI", p.redirectURI}});
  auto answer = AnswerBody(Send(hc_, Post(config_, "/authentication_codes", body)));
  if (!answer.ok()) return answer.error();
  return internal::SignInAnswer(*answer);
}

errors::Result<SignUpInstructions> SignUp::Submit(const context::Context&,
                                                  const NewUser& user) const {
  json::Value body = Texts({{"email", user.email},
                            {"password", user.password},
                            {"firstName", user.firstName},
                            {"lastName", user.lastName},
                            {"redirectURI", user.redirectURI}});
  auto answer = AnswerBody(Send(hc_, Post(config_, "/users", body)));
  if (!answer.ok()) return answer.error();
  return internal::SignUpAnswer(*answer);
}

errors::Result<AccessToken> TokenNegotiator::Negotiate(const context::Context&,
                                                       const AuthenticationCode& code) const {
  // An empty code would address the whole collection.
  if (code.Code.empty()) return errors::New("the sign-in answer carried no authentication code");
  http::Request req;
  req.method = "DELETE";
  req.url = config_.Endpoint + "/authentication_codes/" + EscapeSegment(code.Code);
  auto reply = Send(hc_, WithBearer(req, config_));
  if (!reply.ok()) return internal::RedactRequestError(reply.error(), {code.Code});
  auto answer = AnswerBody(std::move(reply));
  if (!answer.ok()) return answer.error();
  return internal::TokenAnswer(*answer);
}

errors::Result<std::optional<User>> Me::Retrieve(const context::Context&) const {
  http::Request req;
  req.url = config_.Endpoint + "/me";
  auto answer = AnswerBody(Send(hc_, WithBearer(req, config_)));
  if (!answer.ok()) return answer.error();
  return internal::MeAnswer(*answer);
}

SignIn NewSignIn(Config config) { return SignIn(std::move(config), http::DefaultClient()); }
SignUp NewSignUp(Config config) { return SignUp(std::move(config), http::DefaultClient()); }
TokenNegotiator NewTokenNegotiator(Config config) {
  return TokenNegotiator(std::move(config), http::DefaultClient());
}
Me NewMe(Config config) { return Me(std::move(config), http::DefaultClient()); }
Activator NewActivator(Config config) { return Activator(std::move(config)); }

}  // namespace identity

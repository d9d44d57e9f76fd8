#include <fmt/format.h>

#include "identity/envelope.h"
#include "identity/identity.h"
#include "platform/logging/plain.h"
#include "platform/settings/settings.h"
#include "platform/urls/urls.h"

namespace identity {

using internal::Envelope;
using internal::ErrorOf;
using internal::ParseOperationResponse;

Config DefaultConfig() { return Config{"", buildsettings::IdentityURL()}; }

std::string OperationErr::Text() const {
  std::string out = OpErr.message + ": ";
  for (const auto& [name, texts] : OpErr.fields) {
    out += name + ": ";
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ", ";
      out += texts[i];
    }
  }
  return out;
}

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
  std::string redirect;
  auto env = ParseOperationResponse(
      Send(hc_, Post(config_, "/authentication_codes", body)), [&](const json::Value& r) {
        return internal::DecodeString(r, "authenticatedRedirectURI", redirect);
      });
  if (!env.ok()) return env.error();
  switch (env->status) {
    case 201: {
      auto u = urls::Parse(redirect);
      if (!u.ok()) {
        return errors::Wrap(u.error(),
                            "something went wrong while parsing the authorization redirect uri");
      }
      auto values = urls::ParseQuery(u->raw_query);
      auto it = values.find("code");
      return AuthenticationCode{it == values.end() || it->second.empty() ? "" : it->second[0]};
    }
    case 401:
      return errors::Error::Make<ErrCredentialsRejected>(ErrorOf(*env).message);
    case 403:
      return errors::Error::Make<ErrPendingActivation>(ErrorOf(*env).message);
    default:
      return errors::Error::Make<OperationErr>(ErrorOf(*env));
  }
}

errors::Result<SignUpInstructions> SignUp::Submit(const context::Context&,
                                                  const NewUser& user) const {
  json::Value body = Texts({{"email", user.email},
                            {"password", user.password},
                            {"firstName", user.firstName},
                            {"lastName", user.lastName},
                            {"redirectURI", user.redirectURI}});
  std::string instructions;
  auto env =
      ParseOperationResponse(Send(hc_, Post(config_, "/users", body)), [&](const json::Value& r) {
        return internal::DecodeString(r, "instructions", instructions);
      });
  if (!env.ok()) return env.error();
  switch (env->status) {
    case 201:
      return SignUpInstructions{instructions};
    case 409:
      return errors::Error::Make<EmailTakenErr>(ErrorOf(*env).message);
    default:
      return errors::Error::Make<OperationErr>(ErrorOf(*env));
  }
}

namespace {

// A token goes into an Authorization header and the identity file: only a
// bounded run of visible ASCII can do both unchanged. The text never shows
// the token itself.
errors::Error CheckToken(std::string_view token) {
  constexpr size_t kMaxToken = 16 * 1024;
  if (token.empty()) return errors::New("the identity service handed out an empty token");
  if (token.size() > kMaxToken) {
    return errors::Errorf(
        "the identity service handed out a token of {} bytes, more than the 16 KiB allowed",
        token.size());
  }
  for (size_t i = 0; i < token.size(); ++i) {
    auto c = static_cast<unsigned char>(token[i]);
    if (c <= 0x20 || c >= 0x7F) {
      return errors::Errorf(
          "the identity service handed out a token with a character that is not printable "
          "ASCII at offset {}",
          i);
    }
  }
  return {};
}

}  // namespace

errors::Result<AccessToken> TokenNegotiator::Negotiate(const context::Context&,
                                                       const AuthenticationCode& code) const {
  // An empty code would address the whole collection.
  if (code.Code.empty()) return errors::New("the sign-in answer carried no authentication code");
  http::Request req;
  req.method = "DELETE";
  req.url = config_.Endpoint + "/authentication_codes/" + EscapeSegment(code.Code);
  auto reply = Send(hc_, WithBearer(req, config_));
  if (!reply.ok()) return internal::RedactRequestError(reply.error(), {code.Code});
  std::string token;
  auto env = ParseOperationResponse(std::move(reply), [&](const json::Value& r) {
    return internal::DecodeString(r, "token", token);
  });
  if (!env.ok()) return env.error();
  switch (env->status) {
    case 200:
      if (auto err = CheckToken(token)) return err;
      return AccessToken{token};
    case 404:
      return errors::Error::Make<ErrInvalidAuthenticationCode>(ErrorOf(*env).message);
    default:
      return errors::Error::Make<OperationErr>(ErrorOf(*env));
  }
}

errors::Result<std::optional<User>> Me::Retrieve(const context::Context&) const {
  http::Request req;
  req.url = config_.Endpoint + "/me";
  User user;
  auto env = ParseOperationResponse(Send(hc_, WithBearer(req, config_)),
                                    [&](const json::Value& r) -> errors::Error {
                                      const auto* u = json::Field(r, "user");
                                      if (u == nullptr || u->is_null()) return {};
                                      return internal::DecodeUser(*u, user);
                                    });
  if (!env.ok()) return env.error();
  switch (env->status) {
    case 200:
      return std::optional<User>(std::move(user));
    case 401:
      return std::optional<User>();
    default:
      return errors::Error::Make<OperationErr>(ErrorOf(*env));
  }
}

SignIn NewSignIn(Config config) { return SignIn(std::move(config), http::DefaultClient()); }
SignUp NewSignUp(Config config) { return SignUp(std::move(config), http::DefaultClient()); }
TokenNegotiator NewTokenNegotiator(Config config) {
  return TokenNegotiator(std::move(config), http::DefaultClient());
}
Me NewMe(Config config) { return Me(std::move(config), http::DefaultClient()); }
Activator NewActivator(Config config) { return Activator(std::move(config)); }

}  // namespace identity

// The client of the platform's identity service: sign-up, activation by an
// e-mailed code, sign-in for a one-time authentication code, the exchange of
// that code for an access token, and the user an access token belongs to.
//
// Every answer but the activation's is a JSON envelope whose "status", not
// the HTTP status, decides the outcome. Requests carry no time limit.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/civil/civil.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/http/http.h"

namespace identity {

// ---- configuration -------------------------------------------------------------

struct Config {
  // The bearer key of the exchanges that send one.
  std::string APIKey;
  // Scheme and host of the service, no trailing "/".
  std::string Endpoint;

  Config WithAPIKey(std::string key) const {
    Config c = *this;
    c.APIKey = std::move(key);
    return c;
  }
};

// The build's identity service address and no key.
Config DefaultConfig();

// ---- records ---------------------------------------------------------------------

struct OperationError {
  std::string domain;
  std::string message;
  std::map<std::string, std::vector<std::string>> fields;
};

// Body of RequestAuthentication.
struct AuthenticationRequestParams {
  std::string email;
  std::string password;
  std::string redirectURI;
};

// Body of Submit.
struct NewUser {
  std::string email;
  std::string password;
  std::string firstName;
  std::string lastName;
  std::string redirectURI;
};

struct User {
  std::string id;
  std::string email;
  std::string firstName;
  std::string lastName;
  std::optional<civil::Time> createdAt;
  std::map<std::string, std::string> properties;
};

struct AuthenticationCode {
  std::string Code;
};
struct SignUpInstructions {
  std::string Message;
};
// JSON key "token".
struct AccessToken {
  std::string Token;
};

// ---- errors ------------------------------------------------------------------------

// An error whose text is the service's message.
class ServiceMessageError : public errors::ErrorBase {
 public:
  explicit ServiceMessageError(std::string msg) : msg_(std::move(msg)) {}
  std::string Text() const override { return msg_; }
  const std::string& msg() const { return msg_; }

 private:
  std::string msg_;
};

// Wrong e-mail or password.
class ErrCredentialsRejected : public ServiceMessageError {
  using ServiceMessageError::ServiceMessageError;
};
// The account waits for its activation code.
class ErrPendingActivation : public ServiceMessageError {
  using ServiceMessageError::ServiceMessageError;
};
// Sign-up with an e-mail address already registered.
class EmailTakenErr : public ServiceMessageError {
  using ServiceMessageError::ServiceMessageError;
};
// The one-time code was refused at the token exchange.
class ErrInvalidAuthenticationCode : public ServiceMessageError {
  using ServiceMessageError::ServiceMessageError;
};

// Any status the exchange does not expect: the message, ": ", then each
// field as "<name>: <texts joined by ", ">", one after the other.
class OperationErr : public errors::ErrorBase {
 public:
  explicit OperationErr(OperationError op) : OpErr(std::move(op)) {}
  std::string Text() const override;
  OperationError OpErr;
};

// The service redirected the activation to its invalid-code page.
class ErrInvalidActivationCode : public errors::ErrorBase {
 public:
  std::string Text() const override { return "invalid activation code"; }
};
// The one value of ErrInvalidActivationCode.
errors::Error InvalidActivationCode();

// ---- exchanges --------------------------------------------------------------------

class SignIn {
 public:
  SignIn(Config config, const http::Client& hc) : hc_(hc), config_(std::move(config)) {}
  // POST /authentication_codes. The code is the "code" query parameter of
  // the address the service answers with ("" when it has none).
  errors::Result<AuthenticationCode> RequestAuthentication(
      const context::Context& ctx, const AuthenticationRequestParams& p) const;

 private:
  const http::Client& hc_;
  Config config_;
};

class SignUp {
 public:
  SignUp(Config config, const http::Client& hc) : hc_(hc), config_(std::move(config)) {}
  // POST /users.
  errors::Result<SignUpInstructions> Submit(const context::Context& ctx, const NewUser& user) const;

 private:
  const http::Client& hc_;
  Config config_;
};

class TokenNegotiator {
 public:
  TokenNegotiator(Config config, const http::Client& hc) : hc_(hc), config_(std::move(config)) {}
  // DELETE /authentication_codes/<code> with the key as bearer. An empty
  // code is refused before anything is sent.
  errors::Result<AccessToken> Negotiate(const context::Context& ctx,
                                        const AuthenticationCode& code) const;

 private:
  const http::Client& hc_;
  Config config_;
};

class Me {
 public:
  Me(Config config, const http::Client& hc) : hc_(hc), config_(std::move(config)) {}
  // GET /me with the key as bearer: the user, or nothing when the service
  // does not accept the key.
  errors::Result<std::optional<User>> Retrieve(const context::Context& ctx) const;

 private:
  const http::Client& hc_;
  Config config_;
};

class Activator {
 public:
  explicit Activator(Config config, http::ClientOptions base = {})
      : config_(std::move(config)), base_(std::move(base)) {}
  // GET /activate/<code>?email=...&redirect_to=... with a client that
  // follows no redirect: the service's redirect target decides.
  errors::Error Activate(const context::Context& ctx, const std::string& redirect,
                         const std::string& email, const std::string& code) const;

 private:
  Config config_;
  http::ClientOptions base_;  // options of the per-call client but its redirect policy
};

// Each over the process-wide HTTP client.
SignIn NewSignIn(Config config);
SignUp NewSignUp(Config config);
TokenNegotiator NewTokenNegotiator(Config config);
Me NewMe(Config config);
Activator NewActivator(Config config);

// ---- pieces shared by the exchanges, for tests too ------------------------------

// Escapes text to stand as one path segment: ASCII letters, digits and
// - _ . ~ stay, every other byte becomes %XX (upper-case hex).
std::string EscapeSegment(std::string_view s);

}  // namespace identity

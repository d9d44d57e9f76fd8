/*
 * Plays sign-up, activation and sign-in from maps in memory. Answer is the server's fallback
 * handler: it takes mu_ once, tries the scripted replies, then calls one route method. The route
 * methods and the helpers they use therefore run with the mutex held and must not call a public
 * method that locks it again. SignUp stores a pending account, Activate opens it, SignIn trades
 * the password for a one-time code, Negotiate trades that code for a token, and Me finds the
 * account by the token.
 */
#include "tests/fake/identity/identity_service.h"

#include <random>

#include "platform/json/json.h"
#include "platform/urls/urls.h"

namespace fake {

namespace {

using json::Value;

// The text member of a request body; empty when there is none.
std::string Text(const Value& body, std::string_view key) {
  const Value* v = json::Field(body, key);
  return v != nullptr && v->is_string() ? v->text() : "";
}

Value Str(std::string s) { return Value::String(std::move(s)); }

// {"status":<status>,"result":<result>}
std::string Result(int status, Value result) {
  return json::Write(
      Value::Object({{"status", Value::Integer(status)}, {"result", std::move(result)}}));
}

// The request's JSON object, or null when it is none.
Value Body(const std::string& text) {
  auto v = json::Parse(text);
  // Malformed JSON and JSON that is not an object both become a null Value, so callers need only
  // the is_object test.
  return v.ok() && v->is_object() ? std::move(*v) : Value();
}

}  // namespace

// owned_ is declared before server_, so it is already set when server_ takes its pointer.
IdentityService::IdentityService() : owned_(std::make_unique<Server>()), server_(owned_.get()) {
  server_->SetFallback([this](const RecordedRequest& req) { return Answer(req); });
}

IdentityService::IdentityService(Server& server, IdentityOptions options)
    : options_(std::move(options)), server_(&server) {
  server_->SetFallback([this](const RecordedRequest& req) { return Answer(req); });
}

// A borrowed server must still be alive here. An owned one needs no such step: owned_ is destroyed
// before the maps and the mutex that its handler uses.
IdentityService::~IdentityService() {
  // A borrowed server must not call into this object once it is gone.
  if (!owned_) {
    server_->SetFallback([](const RecordedRequest&) {
      return Reply::Json(404, R"({"code":404,"message":"not found"})");
    });
  }
}

std::map<std::string, std::string> IdentityService::TestingEnv() const {
  return {{"TOLV_TESTING_IDENTITY_URL", URL()},
          {"TOLV_TESTING_IDENTITY_CLIENT_KEY", kClientKey},
          {"TOLV_TESTING_CALLBACK_URL", kCallback}};
}

void IdentityService::AddAccount(Account a) {
  std::lock_guard lock(mu_);
  // serial_ is shared by accounts, sign-in codes and numbered tokens: a first sign-up, sign-in and
  // exchange give "usr-1", "code-2" and "tok-3".
  if (a.id.empty()) a.id = "usr-" + std::to_string(++serial_);
  // Replaces an account with the same address. Unless the caller says otherwise the account is
  // already activated, unlike one made by SignUp.
  accounts_[a.email] = std::move(a);
}

std::optional<IdentityService::Account> IdentityService::Find(const std::string& email) const {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(email);
  if (it == accounts_.end()) return std::nullopt;
  // A copy, which the caller can read without the lock but which does not follow later changes.
  return it->second;
}

std::string IdentityService::TokenOf(const std::string& email) const {
  std::lock_guard lock(mu_);
  auto it = last_token_.find(email);
  return it == last_token_.end() ? "" : it->second;
}

void IdentityService::AcceptToken(const std::string& token, const std::string& email) {
  std::lock_guard lock(mu_);
  tokens_[token] = email;
  last_token_[email] = token;
}

bool IdentityService::Valid(std::string_view token) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(std::string(token));
  // AcceptToken stores the address unchecked, so the account is looked up as well.
  return it != tokens_.end() && accounts_.count(it->second) != 0;
}

std::string IdentityService::NewToken() {
  // Changes serial_, so the caller must hold mu_.
  if (!options_.random_secrets) return "tok-" + std::to_string(++serial_);
  std::random_device rd;
  std::string token = "tok-";
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += kHex[rd() % 16];
  return token;
}

std::string IdentityService::NewActivationCode() {
  // The same code that an Account starts with by default.
  if (!options_.random_secrets) return "424242";
  std::random_device rd;
  std::string code;
  // Digits are drawn one by one, so leading zeros stay and the code has six characters.
  for (int i = 0; i < 6; ++i) code += static_cast<char>('0' + rd() % 10);
  return code;
}

void IdentityService::SetHTTPStatus(int status) {
  std::lock_guard lock(mu_);
  http_status_ = status;
}

void IdentityService::SetContentType(std::string type) {
  std::lock_guard lock(mu_);
  content_type_ = std::move(type);
}

void IdentityService::Script(const std::string& method, const std::string& prefix, Reply reply) {
  std::lock_guard lock(mu_);
  // Goes in front, so the newest of several matching scripts wins. The key is a plain text prefix:
  // "GET /me" also matches "GET /menu".
  scripted_.insert(scripted_.begin(), {method + " " + prefix, std::move(reply)});
}

Reply IdentityService::Envelope(int status, const std::string& body_json) const {
  // Changes the HTTP status alone: with SetHTTPStatus(200), a Failure(401) goes out as HTTP 200
  // with "status":401 in its body.
  return Reply::Text(http_status_ != 0 ? http_status_ : status, body_json, content_type_);
}

Reply IdentityService::Failure(int status, const std::string& message) const {
  Value body = Value::Object(
      {{"status", Value::Integer(status)},
       {"error", Value::Object({{"domain", Str("identity")}, {"message", Str(message)}})}});
  return Envelope(status, json::Write(body));
}

Reply IdentityService::Answer(const RecordedRequest& req) {
  std::lock_guard lock(mu_);
  for (const auto& [key, reply] : scripted_) {
    const std::string target = req.method + " " + req.path;
    // Sent as it was scripted, untouched by SetHTTPStatus and SetContentType.
    if (target.starts_with(key)) return reply;
  }
  if (req.method == "POST" && req.path == "/users") return SignUp(req);
  if (req.method == "GET" && req.path.starts_with("/activate/")) return Activate(req);
  if (req.method == "POST" && req.path == "/authentication_codes") return SignIn(req);
  if (req.method == "DELETE" && req.path.starts_with("/authentication_codes/"))
    return Negotiate(req);
  if (req.method == "GET" && req.path == "/me") return Me(req);
  return Failure(404, "no such route");
}

Reply IdentityService::SignUp(const RecordedRequest& req) {
  Value in = Body(req.body);
  if (!in.is_object()) return Failure(400, "bad request");
  const std::string email = Text(in, "email");
  if (accounts_.count(email) != 0)
    return Failure(409, "email address " + email + " is already registered");
  // Filled by position, so the values must keep the order of Account's fields. The false marks the
  // account as pending.
  Account a{email,
            Text(in, "password"),
            Text(in, "firstName"),
            Text(in, "lastName"),
            "usr-" + std::to_string(++serial_),
            false,
            NewActivationCode()};
  accounts_[email] = a;
  // Runs with mu_ held: a callback that calls Find or another locking method of this object would
  // deadlock.
  if (options_.on_sign_up) options_.on_sign_up(email, a.activation_code);
  return Envelope(
      201,
      Result(201, Value::Object({{"instructions",
                                  Str("We sent an activation code to your e-mail address.")}})));
}

Reply IdentityService::Activate(const RecordedRequest& req) {
  auto code = urls::PathUnescape(req.path.substr(std::string("/activate/").size()));
  auto q = urls::ParseQuery(req.query);
  const std::string email = q.count("email") ? q["email"][0] : "";
  const std::string back = q.count("redirect_to") ? q["redirect_to"][0] : kCallback;
  auto it = accounts_.find(email);
  // A bad escape, an unknown address and a wrong code end in the same redirect. The code is not
  // used up, so activating twice succeeds twice.
  if (!code.ok() || it == accounts_.end() || it->second.activation_code != *code) {
    return Reply::Text(302, "").Header("Location", back + "/invalid-activation");
  }
  it->second.activated = true;
  return Reply::Text(302, "").Header(
      "Location", back + "/activation-success?email=" + urls::QueryEscape(email));
}

Reply IdentityService::SignIn(const RecordedRequest& req) {
  Value in = Body(req.body);
  if (!in.is_object()) return Failure(400, "bad request");
  auto it = accounts_.find(Text(in, "email"));
  if (it == accounts_.end() || it->second.password != Text(in, "password")) {
    return Failure(401, "wrong e-mail address or password");
  }
  // Tested after the password, so only a client that knows it learns that the account is pending.
  if (!it->second.activated) return Failure(403, "the account waits for its activation code");
  std::string code = "code-" + std::to_string(++serial_);
  codes_[code] = it->first;
  // The code is appended as the first query parameter: a redirectURI of "/cb" becomes
  // "/cb?code=code-2".
  return Envelope(201,
                  Result(201, Value::Object({{"authenticatedRedirectURI",
                                              Str(Text(in, "redirectURI") + "?code=" + code)}})));
}

Reply IdentityService::Negotiate(const RecordedRequest& req) {
  // Checked before the code is looked up, so a client with the wrong key does not use the code up.
  if (req.headers.Get("Authorization") != std::string("Bearer ") + kClientKey) {
    return Failure(401, "unknown client");
  }
  auto code = urls::PathUnescape(req.path.substr(std::string("/authentication_codes/").size()));
  auto it = code.ok() ? codes_.find(*code) : codes_.end();
  if (it == codes_.end()) return Failure(404, "unknown authentication code");
  std::string token = NewToken();
  tokens_[token] = it->second;
  last_token_[it->second] = token;
  // Makes the code one-time: a second exchange gets the 404 above. It comes last because both maps
  // are filled from the entry. Earlier tokens of the account stay valid.
  codes_.erase(it);
  return Envelope(200, Result(200, Value::Object({{"token", Str(token)}})));
}

Reply IdentityService::Me(const RecordedRequest& req) {
  const std::string auth = req.headers.Get("Authorization");
  // 7 is the length of "Bearer "; a header without that prefix counts as an unknown token.
  auto it = auth.starts_with("Bearer ") ? tokens_.find(auth.substr(7)) : tokens_.end();
  if (it == tokens_.end()) return Failure(401, "token not accepted");
  const Account& a = accounts_.at(it->second);
  Value user = Value::Object({{"id", Str(a.id)},
                              {"email", Str(a.email)},
                              {"firstName", Str(a.first_name)},
                              {"lastName", Str(a.last_name)},
                              {"createdAt", Str("2024-05-06T07:08:09Z")}});
  return Envelope(200, Result(200, Value::Object({{"user", std::move(user)}})));
}

}  // namespace fake

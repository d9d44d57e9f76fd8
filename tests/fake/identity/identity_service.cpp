#include "tests/fake/identity/identity_service.h"

#include <nlohmann/json.hpp>

#include "platform/urls/urls.h"

namespace fake {

namespace {

using Json = nlohmann::ordered_json;

std::string Field(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

IdentityService::IdentityService() : owned_(std::make_unique<Server>()), server_(owned_.get()) {
  server_->SetFallback([this](const RecordedRequest& req) { return Answer(req); });
}

IdentityService::IdentityService(Server& server) : server_(&server) {
  server_->SetFallback([this](const RecordedRequest& req) { return Answer(req); });
}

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
  if (a.id.empty()) a.id = "usr-" + std::to_string(++serial_);
  accounts_[a.email] = std::move(a);
}

std::optional<IdentityService::Account> IdentityService::Find(const std::string& email) const {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(email);
  if (it == accounts_.end()) return std::nullopt;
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
  scripted_.insert(scripted_.begin(), {method + " " + prefix, std::move(reply)});
}

Reply IdentityService::Envelope(int status, const std::string& body_json) const {
  return Reply::Text(http_status_ != 0 ? http_status_ : status, body_json, content_type_);
}

Reply IdentityService::Failure(int status, const std::string& message) const {
  Json body = {{"status", status}, {"error", {{"domain", "identity"}, {"message", message}}}};
  return Envelope(status, body.dump());
}

Reply IdentityService::Answer(const RecordedRequest& req) {
  std::lock_guard lock(mu_);
  for (const auto& [key, reply] : scripted_) {
    const std::string target = req.method + " " + req.path;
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
  Json in = Json::parse(req.body, nullptr, false);
  if (in.is_discarded() || !in.is_object()) return Failure(400, "bad request");
  const std::string email = Field(in, "email");
  if (accounts_.count(email) != 0)
    return Failure(409, "email address " + email + " is already registered");
  Account a{email,
            Field(in, "password"),
            Field(in, "firstName"),
            Field(in, "lastName"),
            "usr-" + std::to_string(++serial_),
            false,
            "424242"};
  accounts_[email] = a;
  Json body = {
      {"status", 201},
      {"result", {{"instructions", "We sent an activation code to your e-mail address."}}}};
  return Envelope(201, body.dump());
}

Reply IdentityService::Activate(const RecordedRequest& req) {
  auto code = urls::PathUnescape(req.path.substr(std::string("/activate/").size()));
  auto q = urls::ParseQuery(req.query);
  const std::string email = q.count("email") ? q["email"][0] : "";
  const std::string back = q.count("redirect_to") ? q["redirect_to"][0] : kCallback;
  auto it = accounts_.find(email);
  if (!code.ok() || it == accounts_.end() || it->second.activation_code != *code) {
    return Reply::Text(302, "").Header("Location", back + "/invalid-activation");
  }
  it->second.activated = true;
  return Reply::Text(302, "").Header(
      "Location", back + "/activation-success?email=" + urls::QueryEscape(email));
}

Reply IdentityService::SignIn(const RecordedRequest& req) {
  Json in = Json::parse(req.body, nullptr, false);
  if (in.is_discarded() || !in.is_object()) return Failure(400, "bad request");
  auto it = accounts_.find(Field(in, "email"));
  if (it == accounts_.end() || it->second.password != Field(in, "password")) {
    return Failure(401, "wrong e-mail address or password");
  }
  if (!it->second.activated) return Failure(403, "the account waits for its activation code");
  std::string code = "code-" + std::to_string(++serial_);
  codes_[code] = it->first;
  Json body = {
      {"status", 201},
      {"result", {{"authenticatedRedirectURI", Field(in, "redirectURI") + "?code=" + code}}}};
  return Envelope(201, body.dump());
}

Reply IdentityService::Negotiate(const RecordedRequest& req) {
  if (req.headers.Get("Authorization") != std::string("Bearer ") + kClientKey) {
    return Failure(401, "unknown client");
  }
  auto code = urls::PathUnescape(req.path.substr(std::string("/authentication_codes/").size()));
  auto it = code.ok() ? codes_.find(*code) : codes_.end();
  if (it == codes_.end()) return Failure(404, "unknown authentication code");
  std::string token = "tok-" + std::to_string(++serial_);
  tokens_[token] = it->second;
  last_token_[it->second] = token;
  codes_.erase(it);
  Json body = {{"status", 200}, {"result", {{"token", token}}}};
  return Envelope(200, body.dump());
}

Reply IdentityService::Me(const RecordedRequest& req) {
  const std::string auth = req.headers.Get("Authorization");
  auto it = auth.starts_with("Bearer ") ? tokens_.find(auth.substr(7)) : tokens_.end();
  if (it == tokens_.end()) return Failure(401, "token not accepted");
  const Account& a = accounts_.at(it->second);
  Json body = {{"status", 200},
               {"result",
                {{"user",
                  {{"id", a.id},
                   {"email", a.email},
                   {"firstName", a.first_name},
                   {"lastName", a.last_name},
                   {"createdAt", "2024-05-06T07:08:09Z"}}}}}};
  return Envelope(200, body.dump());
}

}  // namespace fake

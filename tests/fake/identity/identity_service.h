// A fake identity service on 127.0.0.1: accounts that sign up pending and
// are activated by their code, one-time sign-in codes exchanged for tokens
// with the client key, and the current user of a token. Every answer is an
// envelope; its HTTP status and content type can be set apart from the
// envelope's status, and any route can be given a scripted answer instead.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fake/server.h"

namespace fake {

struct IdentityOptions {
  // Unguessable tokens and activation codes in place of numbered tokens and
  // "424242": for a server that outlives one test, so that a token kept from
  // an earlier run is never one of this run.
  bool random_secrets = false;
  // Told the activation code of every account that signs up.
  std::function<void(const std::string& email, const std::string& code)> on_sign_up;
};

class IdentityService {
 public:
  static constexpr char kClientKey[] = "0123456789ABCDEF0123456789ABCDEF";
  static constexpr char kCallback[] = "https://app.corvalen.example/authorize";

  struct Account {
    std::string email, password, first_name, last_name, id;
    bool activated = true;
    std::string activation_code = "424242";
  };

  // On a server of its own.
  IdentityService();
  // On an existing server (the fake platform's identity()), whose unmatched
  // requests it then answers; the server may outlive it.
  explicit IdentityService(Server& server, IdentityOptions options = {});
  ~IdentityService();
  IdentityService(const IdentityService&) = delete;
  IdentityService& operator=(const IdentityService&) = delete;

  std::string URL() const { return server_->URL(); }
  // The TOLV_TESTING_* variables that point the test build here.
  std::map<std::string, std::string> TestingEnv() const;

  void AddAccount(Account a);
  std::optional<Account> Find(const std::string& email) const;
  // The last token issued to the account, or "".
  std::string TokenOf(const std::string& email) const;
  // Makes a token known, as if issued to the account before.
  void AcceptToken(const std::string& token, const std::string& email);
  // True when the token was issued here (or accepted) and names an account.
  bool Valid(std::string_view token) const;

  // Envelopes go out with this HTTP status (0: the envelope's own) and
  // content type.
  void SetHTTPStatus(int status);
  void SetContentType(std::string type);
  // Requests whose path starts with prefix get this answer from now on.
  void Script(const std::string& method, const std::string& prefix, Reply reply);

  std::vector<RecordedRequest> Requests() const { return server_->Requests(); }

 private:
  Reply Answer(const RecordedRequest& req);
  Reply Envelope(int status, const std::string& body_json) const;
  Reply Failure(int status, const std::string& message) const;
  Reply SignUp(const RecordedRequest& req);
  Reply Activate(const RecordedRequest& req);
  Reply SignIn(const RecordedRequest& req);
  Reply Negotiate(const RecordedRequest& req);
  Reply Me(const RecordedRequest& req);
  std::string NewToken();
  std::string NewActivationCode();

  mutable std::mutex mu_;
  std::map<std::string, Account> accounts_;              // by e-mail
  std::map<std::string, std::string> codes_;             // sign-in code -> e-mail
  std::map<std::string, std::string> tokens_;            // token -> e-mail
  std::map<std::string, std::string> last_token_;        // e-mail -> token
  std::vector<std::pair<std::string, Reply>> scripted_;  // "METHOD prefix"
  int http_status_ = 0;
  std::string content_type_ = "application/json; charset=utf-8";
  int serial_ = 0;
  IdentityOptions options_;
  std::unique_ptr<Server> owned_;  // last: stopped before the rest goes
  Server* server_;
};

}  // namespace fake

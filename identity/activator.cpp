#include <fmt/core.h>

#include "identity/answer_body.h"
#include "identity/identity.h"
#include "platform/logging/plain.h"
#include "platform/urls/urls.h"

namespace identity {

errors::Error Activator::Activate(const context::Context&, const std::string& redirect,
                                  const std::string& email, const std::string& code) const {
  const std::vector<std::string> secrets = {code, email};
  std::string address = config_.Endpoint + "/activate/" + EscapeSegment(code);
  auto u = urls::Parse(address);
  if (!u.ok() || u->scheme.empty() || u->host.empty()) {
    errors::Error why = u.ok() ? errors::New("the identity service address has no scheme or host")
                               : errors::New("the identity service address is not a URL");
    return errors::Wrap(why, "failed to activate");
  }
  address += "?" + urls::Encode({{"email", {email}}, {"redirect_to", {redirect}}});

  // The service answers with a redirect whose target tells the outcome; it
  // is read, never followed.
  http::ClientOptions options = base_;
  options.redirect_policy = [](const http::Redirect&) { return errors::New("redirect-detected"); };
  const http::Client client(options);
  http::Request req;
  req.url = address;
  auto reply = client.Do(context::Background(), req);
  if (!reply.ok()) {
    const auto* re = reply.error().As<http::RequestError>();
    if (re != nullptr && re->refused_redirect()) {
      const std::string& target = re->refused_redirect()->location;
      if (target.find("/invalid-activation") != std::string::npos) return InvalidActivationCode();
      if (target.find("/activation-success") != std::string::npos) return {};
    }
    return errors::Wrap(internal::RedactRequestError(reply.error(), secrets), "failed to activate");
  }
  http::Response& resp = *reply;
  (void)resp.body->Close();
  logging::Std().Printf("activation res: {}", resp.status_code);
  // Only a success status without a redirect counts as done.
  if (resp.status_code < 200 || resp.status_code > 299) {
    return errors::Errorf("failed to activate: unexpected status {}", resp.status_code);
  }
  return {};
}

}  // namespace identity

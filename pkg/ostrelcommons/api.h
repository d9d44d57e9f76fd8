// The seam every manager reaches the REST API through: the access token
// (signing in when none is held), a fresh client for each operation, and
// the refusals an operation expects turned into the server's message.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "ostrel/client/corvalen_service.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/refusals.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

namespace ostrelcommons {

// A new API client; ostrelcommons::NewClient over the process's streams
// unless a test replaces it.
using ClientFactory = std::function<ostrel::client::CorvalenService()>;

// One operation's means: the token as a bearer writer and its own client.
struct Call {
  ostrel::client::runtime::AuthInfo auth;
  ostrel::client::CorvalenService svc;

  ostrel::client::operations::ClientService& ops() const { return *svc.Operations; }
};

class Api {
 public:
  Api(std::shared_ptr<identity::Identities> ids, ClientFactory new_client)
      : ids_(std::move(ids)), new_client_(std::move(new_client)) {}

  // The access token, then a fresh client; nothing is built when there is
  // no token.
  errors::Result<Call> Begin(const context::Context& ctx) const;
  // The token alone, for the raw requests and the remote runner.
  errors::Result<identity::AccessToken> Token(const context::Context& ctx) const {
    return ids_->RequireAccessToken(ctx);
  }
  // A fresh client for a token already obtained.
  Call With(const identity::AccessToken& token) const;

 private:
  std::shared_ptr<identity::Identities> ids_;
  ClientFactory new_client_;
};

}  // namespace ostrelcommons

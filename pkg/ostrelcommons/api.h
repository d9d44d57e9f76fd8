// The seam every manager reaches the REST API through: the access token
// (signing in when none is held), a fresh client for each operation, the
// two raw calls the typed client does not serve, and the refusals an
// operation expects turned into the server's message.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ostrel/client/corvalen_service.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "pkg/ostrelcommons/refusals.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/http/http.h"
#include "platform/iostreams/iostreams.h"
#include "platform/ws/ws.h"

namespace ostrelcommons {

// A new API client; ostrelcommons::NewClient over the process's streams
// unless a test replaces it.
using ClientFactory = std::function<ostrel::client::CorvalenService()>;
// The server the raw calls go to; GetCfg over the process's streams,
// chosen afresh for each call, unless a test fixes it.
using ServerSource = std::function<ostrel::client::TransportConfig()>;
// The id of a new resource; uuid::NewV4 unless a test replaces it.
using IDSource = std::function<errors::Result<std::string>()>;

// The id source asked for, or uuid::NewV4 when it is empty.
IDSource OrNewV4(IDSource ids);

// One operation's means: the token as a bearer writer and its own client.
struct Call {
  ostrel::client::runtime::AuthInfo auth;
  ostrel::client::CorvalenService svc;

  ostrel::client::operations::ClientService& ops() const { return *svc.Operations; }
};

class Api {
 public:
  Api(std::shared_ptr<identity::Identities> ids, ClientFactory new_client, ServerSource server)
      : ids_(std::move(ids)), new_client_(std::move(new_client)), server_(std::move(server)) {}

  // The access token, then a fresh client; nothing is built when there is
  // no token.
  errors::Result<Call> Begin(const context::Context& ctx) const;
  // The token alone, for the raw requests and the remote runner.
  errors::Result<identity::AccessToken> Token(const context::Context& ctx) const {
    return ids_->RequireAccessToken(ctx);
  }
  // A fresh client for a token already obtained.
  Call With(const identity::AccessToken& token) const;

  // GET of RawURL(uri) on the server with "Authorization: Bearer <token>"
  // only when the token is not empty, through the default HTTP client (no
  // time limit). The status is not examined; the caller reads and closes
  // the body. ctx cancels the request and the body.
  errors::Result<http::Response> RawGet(const context::Context& ctx, const std::string& uri,
                                        RawOptions opts) const;
  // Websocket to RawURL(path) on the server, as WebsocketURL turns it,
  // always with "Authorization: Bearer <token>" (an empty token sends
  // "Bearer " alone), under ctx with the 45 s handshake limit. A refused
  // handshake comes back with the server's reply.
  ws::DialResult RawWS(const context::Context& ctx, const std::string& path, RawOptions opts) const;

 private:
  std::shared_ptr<identity::Identities> ids_;
  ClientFactory new_client_;
  ServerSource server_;
};

// The process's seam: clients and raw calls on the server GetCfg chooses,
// the debug dump on ios's standard error (ios must outlive it).
Api NewApi(iostreams::IOStreams& ios, std::shared_ptr<identity::Identities> ids);

}  // namespace ostrelcommons

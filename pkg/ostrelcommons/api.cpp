/*
 * Turns an identity's token and a chosen server into calls on the API. Begin gets the token first
 * and passes it to With, which pairs it with a newly made client, while the raw calls take their
 * token from the caller's options and ask for the server on every call.
 */
#include "pkg/ostrelcommons/api.h"

#include <chrono>

#include "platform/uuid/uuid.h"

namespace ostrelcommons {

IDSource OrNewV4(IDSource ids) { return ids ? std::move(ids) : IDSource(uuid::NewV4); }

errors::Result<Call> Api::Begin(const context::Context& ctx) const {
  auto token = Token(ctx);
  if (!token.ok()) return token.error();
  return With(*token);
}

Call Api::With(const identity::AccessToken& token) const {
  return Call{ostrel::client::runtime::BearerToken(token.Token), new_client_()};
}

errors::Result<http::Response> Api::RawGet(const context::Context& ctx, const std::string& uri,
                                           RawOptions opts) const {
  http::Request req;
  req.method = "GET";
  req.url = RawURL(server_(), uri);
  if (!opts.BearerToken.empty()) req.headers.Set("Authorization", "Bearer " + opts.BearerToken);
  return http::DefaultClient().Do(ctx, req);
}

ws::DialResult Api::RawWS(const context::Context& ctx, const std::string& path,
                          RawOptions opts) const {
  ws::DialOptions dial;
  dial.headers.Set("Authorization", "Bearer " + opts.BearerToken);
  dial.handshake_timeout = std::chrono::seconds(45);
  return ws::Dial(ctx, WebsocketURL(RawURL(server_(), path)), dial);
}

Api NewApi(iostreams::IOStreams& ios, std::shared_ptr<identity::Identities> ids) {
  // Nothing is resolved here: both lambdas run later, so an unparsable server URL ends the process
  // at the first call, not at construction.
  return Api(
      std::move(ids), [&ios] { return NewClient(ios); }, [&ios] { return GetCfg(ios); });
}

}  // namespace ostrelcommons

/*
 * Sends the user's answer to an environment invitation and reports the outcome. Reply does the
 * request: it refuses an empty name, begins an API call, fills the parameters and hands back the
 * payload or an error. ReplyUI runs Reply first and prints only once that has succeeded, so a
 * failed answer leaves no message on the output.
 */
#include "ostrel/client/operations/client.h"
#include "pkg/invitations/invitations_impl.h"
#include "pkg/ostrelcommons/refusals.h"

namespace invitations {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

Invitations::Invitations(iostreams::IOStreams& io, ostrelcommons::Api api)
    : io_(io), api_(std::move(api)) {}

std::shared_ptr<Invitations> New(iostreams::IOStreams& io, ostrelcommons::Api api) {
  return std::make_shared<Invitations>(io, std::move(api));
}

errors::Result<EnvironmentMember> Invitations::Reply(const context::Context& ctx,
                                                     const std::string& environment_name,
                                                     bool accept) {
  // The path would end in the collection itself.
  if (environment_name.empty()) return errors::New("an environment name is required");
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::ReplyEnvironmentInvitationParams p;
  p.Context = ctx;
  p.EnvironmentName = environment_name;
  p.Reply = models::EnvironmentInviteReply{.Accepted = accept};
  auto r = call->ops().ReplyEnvironmentInvitation(&p, call->auth);
  // A 422 is reduced to the server's message; a 403, for example, keeps its own error type, which
  // callers can still look up.
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::ReplyEnvironmentInvitationUnprocessableEntity>(
        r.error());
  }
  return r->Payload;
}

errors::Result<EnvironmentMember> Invitations::ReplyUI(const context::Context& ctx,
                                                       const std::string& environment_name,
                                                       bool accept) {
  auto member = Reply(ctx, environment_name, accept);
  if (!member.ok()) return member.error();
  io_.Print(accept ? "Invite accepted" : "Invite rejected");
  return member;
}

}  // namespace invitations

// Publishing: bindings of a service to endpoints of its environment.
#include <fmt/core.h>

#include "ostrel/client/operations/client.h"
#include "pkg/ostrelcommons/refusals.h"
#include "pkg/services/services_impl.h"
#include "platform/strconv/escape.h"

namespace services {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

// Binds a service to endpoints of its environment, or takes such bindings away, with one request
// per endpoint. Both operations refuse an empty endpoint list, then go through ResolveTarget,
// which turns the user's name or id and references into a service and a list of endpoints. Only
// then do they begin the API call, whose client and auth serve the whole loop. A loop stops at the
// first failed request: what was bound or unbound before it is not rolled back, and the lines
// already printed tell how far it got.
errors::Result<Services::Target> Services::ResolveTarget(
    const context::Context& ctx, const std::string& environment, const std::string& stack,
    const std::string& name_or_id, const std::vector<std::string>& references) {
  auto found = FindNameIDUI(ctx, environment, stack, name_or_id);
  if (!found.ok()) return found.error();
  // A lookup can succeed and still hold no service, so this case needs its own error before the
  // dereference below.
  if (!found->service) return errors::Errorf("service {} not found", name_or_id);
  auto token = api_.Token(ctx);
  if (!token.ok()) return token.error();
  // Every reference is looked up before the first request changes anything.
  auto endpoints = endpoints_->LookupReferences(ctx, *found->environment, references);
  if (!endpoints.ok()) return endpoints.error();
  return Target{*found->service, std::move(*endpoints)};
}

errors::Error Services::PublishUI(const context::Context& ctx, const std::string& environment,
                                  const std::string& stack, const std::string& name_or_id,
                                  const std::vector<std::string>& endpoints,
                                  const std::string& path) {
  // As for unpublishing: a publish that binds nothing is refused, not a
  // silent success.
  if (endpoints.empty())
    return errors::New("please specify one or more endpoints to publish through");
  auto target = ResolveTarget(ctx, environment, stack, name_or_id, endpoints);
  if (!target.ok()) return target.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  // With endpoints A, B and C and a refusal at B, A stays published with its line printed, B's
  // error is returned and C is not tried.
  for (const auto& endpoint : target->endpoints) {
    ops::CreateServiceBindingParams p;
    p.Context = ctx;
    p.ServiceID = target->service.ID;
    p.EndpointID = endpoint.ID;
    p.Binding = models::NewServiceBindingDefinition{.Path = path};
    auto r = call->svc.Operations->CreateServiceBinding(&p, call->auth);
    if (!r.ok()) return ostrelcommons::ServerMessage<ops::CreateServiceBindingConflict>(r.error());
    // Printed after the request succeeded, so a line stands for a binding the server accepted.
    io_.Printf("Service {} published via {}\n", strconv::EscapeLine(name_or_id),
               strconv::EscapeLine(endpoints::EndpointURL(endpoint)));
  }
  return {};
}

errors::Error Services::UnpublishUI(const context::Context& ctx, const std::string& environment,
                                    const std::string& stack, const std::string& name_or_id,
                                    const std::vector<std::string>& endpoints,
                                    const std::string& path) {
  // Checked before any lookup: an empty list would skip the loop below and report success with
  // nothing removed.
  if (endpoints.empty()) {
    return errors::New("please specify one or more endpoints to unpublish from");
  }
  auto target = ResolveTarget(ctx, environment, stack, name_or_id, endpoints);
  if (!target.ok()) return target.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  for (const auto& endpoint : target->endpoints) {
    ops::DeleteServiceBindingParams p;
    p.Context = ctx;
    p.ServiceID = target->service.ID;
    p.EndpointID = endpoint.ID;
    // The deletion carries the path beside both ids, the same three values PublishUI sends to
    // create a binding.
    p.Deletion = models::ServiceBindingDeletion{.Path = path};
    auto r = call->svc.Operations->DeleteServiceBinding(&p, call->auth);
    if (!r.ok()) return r.error();
    io_.Printf("Service {} no longer receives traffic via {}\n", strconv::EscapeLine(name_or_id),
               strconv::EscapeLine(endpoints::EndpointURL(endpoint)));
  }
  return {};
}

}  // namespace services

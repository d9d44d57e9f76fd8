/*
 * Lists, looks up, creates and deletes an environment's endpoints through the API, and prints the
 * results for the user. The commands first resolve the environment text through envs_, then send
 * their requests with its ID. Listing, reference lookup and deletion all read through Retrieve,
 * which asks the server anew each time; the matching functions then search that list in memory.
 * Creation sends an ID made by new_id_ and prints the DNS instructions from the reply. Server text
 * that is printed directly or shown raw is passed through EscapeLine first.
 */
#include <fmt/core.h>

#include "ostrel/client/operations/client.h"
#include "pkg/certificates/certificates.h"
#include "pkg/commands/commonflags/attributes.h"
#include "pkg/commands/commonflags/confirm.h"
#include "pkg/commands/commonflags/messages.h"
#include "pkg/endpoints/endpoints_impl.h"
#include "pkg/ostrelcommons/refusals.h"
#include "platform/color/color.h"
#include "platform/strconv/escape.h"
#include "platform/table/table.h"
#include "platform/uuid/uuid.h"

namespace endpoints {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// The separator goes before each part but the first, so one part comes back unchanged and no parts
// give an empty string.
std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// The endpoint's URLs, the custom domain's first, one a line: each is
// escaped here, as the value is then shown raw.
std::string URLs(const EndpointHeader& e) {
  std::vector<std::string> urls;
  // Escaping comes before joining, so that the line breaks put in by Join are the ones that
  // separate the URLs.
  if (e.CustomDomain) urls.push_back(strconv::EscapeLine(e.CustomDomain->URL));
  if (e.PlatformAlias) urls.push_back(strconv::EscapeLine(e.PlatformAlias->URL));
  return Join(urls, "\n");
}

// Adds one row in each case: a warning when there is no certificate, the plain names when it is
// ready, and otherwise the names with the status as a warning.
void AddCertificate(commonflags::Structure& s, const EndpointHeader& e) {
  if (!e.Certificate) {
    s.New("TLS Certificate", "<None>").Warning();
    return;
  }
  const std::string names = certificates::FormatDNSNames(e.Certificate->DNSNames);
  // The comparison is exact; a certificate for example.com with a status of "X" is shown as
  // "example.com (X)".
  if (e.Certificate->Status == "READY") {
    s.New("TLS Certificate", names);
    return;
  }
  s.New("TLS Certificate", fmt::format("{} ({})", names, e.Certificate->Status)).Warning();
}

// Flattens the stacks and their services into one row of routes. Path "/api" to service "web" of
// stack "app" reads "/api → app-web", and routes are separated by commas.
void AddServices(commonflags::Structure& s, const EndpointHeader& e) {
  const auto stacks = models::Present(e.Stacks);
  if (stacks.empty()) {
    s.New("Web Services", "<None>").Warning();
    return;
  }
  std::vector<std::string> routes;
  for (const auto& st : stacks) {
    // A stack or service missing from the entry gives an empty name rather than a dereference of
    // nothing: without the service, the example above would end in "app-".
    const std::string stack = st.Stack ? st.Stack->Name : "";
    for (const auto& sv : models::Present(st.Services)) {
      routes.push_back(
          fmt::format("{} \u2192 {}-{}", sv.Path, stack, sv.Service ? sv.Service->Name : ""));
    }
  }
  s.New("Web Services", Join(routes, ", ")).Info();
}

}  // namespace

// The URL is returned as received, without the escaping URLs applies.
std::string EndpointURL(const EndpointHeader& endpoint) {
  if (endpoint.CustomDomain) return endpoint.CustomDomain->URL;
  if (endpoint.PlatformAlias) return endpoint.PlatformAlias->URL;
  return "";
}

// List order decides, not the kind of field: an earlier endpoint named "x" wins over a later one
// whose ID is "x".
std::optional<EndpointHeader> matchesReference(const std::string& reference,
                                               const std::vector<EndpointHeader>& endpoints) {
  // Without this, an empty reference would match an endpoint whose name is empty.
  if (reference.empty()) return std::nullopt;
  for (const auto& e : endpoints) {
    if (e.ID == reference || e.Name == reference ||
        (e.PlatformAlias && e.PlatformAlias->URL == reference) ||
        (e.CustomDomain && e.CustomDomain->URL == reference)) {
      return e;
    }
  }
  return std::nullopt;
}

// Names and IDs do not count here, unlike in matchesReference, so DeleteUI acts only on a URL.
std::optional<EndpointHeader> findByDomain(const std::vector<EndpointHeader>& endpoints,
                                           const std::string& url) {
  if (url.empty()) return std::nullopt;
  for (const auto& e : endpoints) {
    // Either URL will do: an endpoint with a custom domain is also found by its platform alias.
    if ((e.CustomDomain && e.CustomDomain->URL == url) ||
        (e.PlatformAlias && e.PlatformAlias->URL == url)) {
      return e;
    }
  }
  return std::nullopt;
}

// The streams are held by reference and must outlive this object. new_id may be left empty, in
// which case OrNewV4 supplies the source of IDs.
Endpoints::Endpoints(iostreams::IOStreams& io, ostrelcommons::Api api,
                     std::shared_ptr<environments::Manager> envs,
                     std::shared_ptr<config::WorkspaceConfig> workspace,
                     ostrelcommons::IDSource new_id)
    : io_(io),
      api_(std::move(api)),
      envs_(std::move(envs)),
      workspace_(std::move(workspace)),
      new_id_(ostrelcommons::OrNewV4(std::move(new_id))) {}

std::shared_ptr<Endpoints> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                               std::shared_ptr<environments::Manager> envs,
                               std::shared_ptr<config::WorkspaceConfig> workspace) {
  return std::make_shared<Endpoints>(io, std::move(api), std::move(envs), std::move(workspace));
}

// The inclusions are optional so that "not sent" stays distinct from "sent as false"; List sets
// both, while LookupReferences sets neither.
errors::Result<std::vector<EndpointHeader>> Endpoints::Retrieve(
    const context::Context& ctx, const std::string& environment_id,
    std::optional<bool> include_services, std::optional<bool> include_certificates) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveEnvironmentEndpointsParams p;
  p.Context = ctx;
  p.EnvironmentID = environment_id;
  p.IncludeServices = include_services;
  p.IncludeCertificates = include_certificates;
  auto r = call->svc.Operations->RetrieveEnvironmentEndpoints(&p, call->auth);
  if (!r.ok()) return r.error();
  return models::Present(r->Payload);
}

errors::Result<std::vector<EndpointHeader>> Endpoints::List(const context::Context& ctx,
                                                            const EnvironmentHeader& environment,
                                                            bool include_services,
                                                            bool include_certificates) {
  // The plain bools become set optionals here, so a false is still passed on as a value.
  return Retrieve(ctx, environment.ID, include_services, include_certificates);
}

errors::Result<std::vector<EndpointHeader>> Endpoints::LookupReferences(
    const context::Context& ctx, const EnvironmentHeader& environment,
    const std::vector<std::string>& references) {
  // One request serves all the references, which are then matched against the same list.
  auto list = Retrieve(ctx, environment.ID, std::nullopt, std::nullopt);
  if (!list.ok()) return list.error();
  std::vector<EndpointHeader> out;
  out.reserve(references.size());
  for (const auto& ref : references) {
    auto found = matchesReference(ref, *list);
    if (!found) {
      // One unknown reference fails the whole lookup, and the endpoints already collected are
      // dropped.
      return errors::New(fmt::format("unable to find endpoint for {} either by id or url", ref));
    }
    // found is already a copy, so moving from it leaves the list whole and a repeated reference
    // can match again.
    out.push_back(std::move(*found));
  }
  return out;
}

errors::Result<EndpointHeader> Endpoints::CreateUI(const context::Context& ctx,
                                                   const std::string& environment,
                                                   const std::string& name,
                                                   const std::string& custom_domain) {
  // The environment, the call and the new ID are all obtained before the create request, so a
  // failure in any of them creates nothing.
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto id = new_id_();
  if (!id.ok()) return id.error();

  ops::CreateEnvironmentEndpointParams p;
  p.Context = ctx;
  p.EnvironmentID = env->ID;
  // The ID is chosen on this side and sent along, not assigned in the reply.
  p.ID = *id;
  p.Endpoint = models::NewEnvironmentEndpoint{.CustomDomain = custom_domain, .Name = name};
  auto r = call->svc.Operations->CreateEnvironmentEndpoint(&p, call->auth);
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::CreateEnvironmentEndpointConflict,
                                        ops::CreateEnvironmentEndpointUnprocessableEntity>(
        r.error());
  }
  PrintCreated(r->Payload);
  return r->Payload;
}

void Endpoints::PrintCreated(const EndpointHeader& endpoint) {
  // A reply without its custom domain prints the lines with empty values.
  const models::CustomDomain domain = endpoint.CustomDomain.value_or(models::CustomDomain{});
  // These two go straight into Printf, so they are escaped here.
  const std::string root = strconv::EscapeLine(domain.RootDomain);
  const std::string target = strconv::EscapeLine(domain.TargetDNS);
  // The marks are written whatever the output is.
  io_.Printf("Endpoint {} created\n", strconv::EscapeLine(endpoint.Name));
  // Only the warning depends on verification; the DNS instructions that follow are printed either
  // way.
  if (!domain.Verified) {
    io_.Printf("{}: domain {} missing verification\n", color::Paint("WARN", {color::kYellow}),
               root);
  }
  io_.Printf(
      "Now you will need to supply the following DNS Target to your DNS provider for the domain {} "
      "as either CNAME or ALIAS record before the endpoint can serve any traffic:\n",
      color::Paint(root, {color::kUnderline}));
  io_.Print("\t\n");
  io_.Printf("\t{}\n", target);
  io_.Print("\t\n");
  io_.Print("Here's an example configuration for your DNS provider:\n\n");
  // Shows the same target as a filled-in record, split into the columns a DNS provider's form may
  // ask for.
  table::Table t;
  t.SetHeader({"Type", "Domain/Zone", "Host", "Answer"});
  t.Append({"CNAME or ALIAS", domain.RootDomain, domain.TargetHost, domain.TargetDNS});
  (void)t.Render(io_.Out());
  io_.Printf(
      "\n{} It may take your DNS provider a few minutes for this configurations to take effect.\n",
      color::Paint("NOTE:", {color::kBold}));
  io_.Printf("Once done it will be available at: {}\n",
             color::Paint(strconv::EscapeLine(domain.URL), {color::kUnderline}));
}

errors::Error Endpoints::ListUI(const context::Context& ctx, const std::string& environment) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  // Both inclusions are asked for because AddCertificate and AddServices read those parts of each
  // endpoint.
  auto list = List(ctx, *env, true, true);
  if (!list.ok()) return list.error();
  // An empty list is not a failure: the user gets a message and the command succeeds.
  if (list->empty()) {
    commonflags::UnfortunateMessage(io_, "No endpoints found\n");
    return {};
  }
  commonflags::List attributes;
  for (const auto& e : *list) {
    auto& s = attributes.New();
    s.New("Name", e.Name);
    // Raw keeps the line break between two URLs, which URLs has already escaped one by one.
    s.New("URL", URLs(e)).Raw = true;
    // The row is left out when there is no target to point a DNS record at.
    if (e.CustomDomain && !e.CustomDomain->TargetDNS.empty()) {
      s.New("DNS Target", e.CustomDomain->TargetDNS);
    }
    AddCertificate(s, e);
    AddServices(s, e);
  }
  (void)attributes.WriteTo(io_.Out(), {.Format = {.Colorful = true}});
  return {};
}

// The endpoint is looked up before the confirmation, so an unknown URL fails without asking, and
// the delete request goes out only after the confirmation.
errors::Error Endpoints::DeleteUI(const context::Context& ctx, const std::string& environment,
                                  bool force, const std::string& url) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  // Only the URLs and the ID are needed here, so services and certificates are declined.
  auto list = List(ctx, *env, false, false);
  if (!list.ok()) return list.error();
  auto found = findByDomain(*list, url);
  if (!found) return errors::New(fmt::format("unable to find endpoint serving URL {}", url));
  if (!force) {
    // An error from the confirmation ends the command with nothing deleted.
    if (auto err = commonflags::ConfirmDestructiveAction(io_, "destroy this endpoint")) return err;
  }
  // A separate call from the one used for the list, begun only once the user has answered.
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::DeleteEnvironmentEndpointParams p;
  p.Context = ctx;
  p.EnvironmentID = env->ID;
  // The request names the endpoint by ID; the URL served only to find it.
  p.ID = found->ID;
  auto r = call->svc.Operations->DeleteEnvironmentEndpoint(&p, call->auth);
  if (!r.ok()) {
    const errors::Error& err = r.error();
    // A conflict is reworded with the URL and the server's escaped message; other errors are
    // returned as they came.
    if (err.Is<ops::DeleteEnvironmentEndpointConflict>()) {
      return errors::New(fmt::format(
          "unable to delete endpoint serving URL {}: {}", url,
          strconv::EscapeLine(err.As<ops::DeleteEnvironmentEndpointConflict>()->Payload.Message)));
    }
    return err;
  }
  return {};
}

}  // namespace endpoints

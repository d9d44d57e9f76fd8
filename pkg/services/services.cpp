/*
 * Resolves services inside a stack, sends their creation, change and deletion to the API, and
 * passes a remote run to a replaceable runner. Operations given environment and stack texts
 * resolve those through the stacks manager first, then fetch the stack's whole list and match the
 * id or name here, not on the server. A request is opened with api_.Begin, which supplies both the
 * client and the auth it is sent with. The first error ends an operation and goes back to the
 * caller, so a success line is printed after the server has accepted the change.
 */
#include <fmt/format.h>

#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/confirm.h"
#include "pkg/commands/commonflags/messages.h"
#include "pkg/services/remote_exec.h"
#include "pkg/services/services_impl.h"
#include "platform/color/color.h"
#include "platform/strconv/escape.h"
#include "platform/uuid/uuid.h"

namespace services {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// Shared by update, deletion and run so that they word the failure alike. The text goes in as
// given: an empty name yields "service  not found" with two blanks.
errors::Error NotFound(const std::string& name) {
  return errors::Errorf("service {} not found", name);
}

// Unwraps the optional entries of a payload and keeps their order: a, null, b becomes a, b.
// Lookups rely on that order when two services share a name.
Headers Present(const std::vector<std::optional<ServiceHeader>>& payload) {
  Headers out;
  out.reserve(payload.size());
  for (const auto& h : payload) {
    if (h) out.push_back(*h);  // a null entry is no service
  }
  return out;
}

}  // namespace

// The type test has to come before the cast, because static_cast checks nothing at run time.
std::optional<int64_t> RemoteExitCodeOf(const errors::Error& err) {
  if (!err.Is<RemoteExitError>()) return std::nullopt;
  return static_cast<const RemoteExitError*>(err.get())->RemoteExitCode();
}

// Compares whole strings with case, so "Twin" does not match "twin". The result is a copy and
// stays valid after the list is gone.
Found findByName(const Headers& services, const std::string& name) {
  for (const auto& s : services) {
    if (s.Name == name) return s;
  }
  return std::nullopt;
}

Found findHeaderID(const Headers& services, const std::string& id) {
  for (const auto& s : services) {
    if (s.ID == id) return s;
  }
  return std::nullopt;
}

// Meant for reading, since no word is quoted: {"sh", "-c", "echo hi"} gives "sh -c echo hi", which
// can't be split back into the same words. An empty command gives an empty string.
std::string CommandToString(const std::vector<std::string>& command) {
  return fmt::format("{}", fmt::join(command, " "));
}

// Each empty option gets its default here, so later code calls new_id_, now_ and runner_ without
// testing them. A null logger stays null and is handed to the runner that way.
Services::Services(iostreams::IOStreams& io, std::shared_ptr<logging::Structured> logger,
                   ostrelcommons::Api api, std::shared_ptr<stacks::Manager> stacks,
                   std::shared_ptr<endpoints::Manager> endpoints,
                   std::shared_ptr<datacenters::Manager> datacenters, Options options)
    : io_(io),
      logger_(logger ? logger->Named("services") : nullptr),
      api_(std::move(api)),
      stacks_(std::move(stacks)),
      endpoints_(std::move(endpoints)),
      datacenters_(std::move(datacenters)),
      new_id_(ostrelcommons::OrNewV4(std::move(options.new_id))),
      now_(options.now ? std::move(options.now) : Now(civil::Clock::now)),
      runner_(options.runner ? std::move(options.runner)
                             : Runner([this](const context::Context& ctx, const RemoteRun& run) {
                                 // This default runner captures this and uses io_ and api_ at the
                                 // time of the call, so it must not be called once the manager is
                                 // destroyed.
                                 return RunCommand(io_, api_, ctx, run.token.Token, run.logger,
                                                   run.stack_id, run.service_id, run.args);
                               })) {}

std::shared_ptr<Services> New(iostreams::IOStreams& io, std::shared_ptr<logging::Structured> logger,
                              ostrelcommons::Api api, std::shared_ptr<stacks::Manager> stacks,
                              std::shared_ptr<endpoints::Manager> endpoints,
                              std::shared_ptr<datacenters::Manager> datacenters) {
  return std::make_shared<Services>(io, std::move(logger), std::move(api), std::move(stacks),
                                    std::move(endpoints), std::move(datacenters));
}

// ---- reads and lookups ----

errors::Result<Headers> Services::List(const context::Context& ctx, EnvironmentHeader,
                                       StackHeader stack) {
  // The environment parameter is left unnamed because the stack's id alone addresses the request.
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveServicesParams p;
  p.Context = ctx;
  p.StackID = stack.ID;
  auto r = call->svc.Operations->RetrieveServices(&p, call->auth);
  if (!r.ok()) return r.error();
  return Present(r->Payload);
}

errors::Result<std::vector<ServiceBindingHeader>> Services::ListBindings(
    const context::Context& ctx, const std::string& service_id) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveServiceBindingsParams p;
  p.Context = ctx;
  p.ServiceID = service_id;
  auto r = call->svc.Operations->RetrieveServiceBindings(&p, call->auth);
  if (!r.ok()) return r.error();
  std::vector<ServiceBindingHeader> out;
  for (const auto& b : r->Payload) {
    if (b) out.push_back(*b);
  }
  return out;
}

// Searches the ids of the whole list before looking at a name. With services {id x-1, name api}
// and {id api, name b}, the text "api" finds the second one.
errors::Result<Found> Services::FindNameID(const context::Context& ctx,
                                           EnvironmentHeader environment, StackHeader stack,
                                           const std::string& name_or_id) {
  if (name_or_id.empty()) return Found();
  auto list = List(ctx, std::move(environment), std::move(stack));
  if (!list.ok()) return list.error();
  if (auto by_id = findHeaderID(*list, name_or_id)) return by_id;
  return findByName(*list, name_or_id);
}

errors::Result<Manager::Located> Services::FindNameIDUI(const context::Context& ctx,
                                                        const std::string& environment,
                                                        const std::string& stack,
                                                        const std::string& name_or_id) {
  // Tested before the stack is resolved, so an empty service text neither asks for the environment
  // nor fails on a missing current stack.
  if (name_or_id.empty()) return Located{};
  auto at = stacks_->FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  auto list = List(ctx, at->environment, at->stack);
  if (!list.ok()) return list.error();
  Found found = findHeaderID(*list, name_or_id);
  if (!found) found = findByName(*list, name_or_id);
  // No match is a success with all three parts absent, even though the stack was resolved. Callers
  // must test service before they read stack or environment.
  if (!found) return Located{};
  return Located{at->environment, at->stack, std::move(found)};
}

// ---- creation, change and deletion ----

errors::Result<ServiceHeader> Services::CreateUI(const context::Context& ctx,
                                                 const std::string& environment,
                                                 const std::string& stack, const std::string& name,
                                                 const std::vector<std::string>& command,
                                                 const std::optional<std::string>& schedule) {
  auto at = stacks_->FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  // The id comes first: without one nothing is sent.
  auto id = new_id_();
  if (!id.ok()) return id.error();

  ops::CreateServiceParams p;
  p.Context = ctx;
  p.StackID = at->stack.ID;
  p.ID = *id;
  // The command is always a list, empty included; never null.
  p.Service =
      models::NewServiceDefinition{.Command = command, .CronSchedule = schedule, .Name = name};
  auto r = call->svc.Operations->CreateService(&p, call->auth);
  if (!r.ok()) {
    // Turns these two typed replies into a Refusal that carries the server's message; other errors
    // keep their type.
    return ostrelcommons::Refused<ops::CreateServiceConflict,
                                  ops::CreateServiceUnprocessableEntity>(r.error());
  }
  // Success comes as one of two replies, created or ok, and the payload is read from the one that
  // is set.
  ServiceHeader created = r->created ? r->created->Payload : r->ok->Payload;
  // Falls back to the requested name if the reply has none, so the note still says which service
  // it means.
  PrintCreated(created.Name.empty() ? name : created.Name);
  return created;
}

void Services::PrintCreated(const std::string& name) {
  commonflags::ColoredStderr(io_, [&](color::Writer& w) {
    // One write for the whole line, so it never mixes with another.
    io::StringWriter line;
    // The line is built in a string buffer, so the choice of colour or plain text is taken over
    // from the real error stream's writer.
    color::Writer c(line, w.enabled());
    (void)c.Reset();
    (void)c.Write("Service ");
    (void)c.Set({color::kItalic, color::kBrightBlue});
    (void)c.Write(strconv::EscapeLine(name));
    (void)c.Reset();
    (void)c.Write(" created as ");
    (void)c.Set({color::kBrightBlue, color::kBold});
    (void)c.Write("Worker");
    (void)c.Reset();
    (void)c.Write(", publish it through an endpoint to make it a ");
    (void)c.Set({color::kBold, color::kBrightBlue});
    (void)c.Write("Web Service\n");
    (void)c.Reset();
    (void)w.Write(line.str());
  });
}

errors::Error Services::UpdateUI(const context::Context& ctx, const std::string& environment,
                                 const std::string& stack, const std::string& name_or_id,
                                 ServiceChanges changes) {
  auto found = FindNameIDUI(ctx, environment, stack, name_or_id);
  if (!found.ok()) return found.error();
  // This test also guards the dereference of found->stack below, which is absent whenever the
  // service is.
  if (!found->service) return NotFound(name_or_id);
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::UpdateServiceParams p;
  p.Context = ctx;
  p.StackID = found->stack->ID;
  p.ID = found->service->ID;
  p.Service = std::move(changes);
  auto r = call->svc.Operations->UpdateService(&p, call->auth);
  // The typed error goes back unconverted; SetCommandUI depends on that to recognise a conflict.
  if (!r.ok()) return r.error();
  // Shows the text the caller gave, so an update by id prints the id and not the name.
  io_.Printf("Service {} updated\n", strconv::EscapeLine(name_or_id));
  return {};
}

errors::Error Services::SetCommandUI(const context::Context& ctx, const std::string& environment,
                                     const std::string& stack, const std::string& name_or_id,
                                     const std::vector<std::string>& command) {
  // Only the command: the settings stay absent and go as null.
  ServiceChanges changes;
  // An empty command still sets this field and is sent as an empty list, which differs from
  // leaving the command out.
  changes.Command = ostrel::models::CommandArgs{.Command = command};
  // A success passes through Refused as well and stays a success.
  return ostrelcommons::Refused<ops::UpdateServiceConflict>(
      UpdateUI(ctx, environment, stack, name_or_id, std::move(changes)));
}

errors::Error Services::DeleteUI(const context::Context& ctx, const std::string& environment,
                                 const std::string& stack, bool force, const std::string& name) {
  auto at = stacks_->FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto list = List(ctx, at->environment, at->stack);
  if (!list.ok()) return list.error();
  // A deletion names the service; an id is no name.
  Found found = findByName(*list, name);
  if (!found) return NotFound(name);
  if (!force) {
    // The question comes after the lookup, so an unknown name fails without asking. A declined
    // confirmation returns before any deletion is sent.
    if (auto err = commonflags::ConfirmDestructiveAction(io_, "destroy this service")) return err;
  }
  ops::DeleteServiceParams p;
  p.Context = ctx;
  p.StackID = at->stack.ID;
  p.ID = found->ID;
  auto r = call->svc.Operations->DeleteService(&p, call->auth);
  if (!r.ok()) return ostrelcommons::Refused<ops::DeleteServiceConflict>(r.error());
  io_.Printf("Service {} deleted\n", strconv::EscapeLine(name));
  return {};
}

// ---- the remote run ----

errors::Error Services::Run(const context::Context& ctx, const std::string& environment,
                            const std::string& stack, const std::string& name,
                            const std::vector<std::string>& args) {
  auto at = stacks_->FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  // The runner needs the bare token, so it is fetched here; a failure ends the run before the
  // services are listed.
  auto token = api_.Token(ctx);
  if (!token.ok()) return token.error();
  auto list = List(ctx, at->environment, at->stack);
  if (!list.ok()) return list.error();
  Found found = findByName(*list, name);
  if (!found) return NotFound(name);
  // The runner's error is returned as it is, which lets RemoteExitCodeOf find the remote exit code
  // in it.
  return runner_(ctx, RemoteRun{.token = *token,
                                .logger = logger_,
                                .stack_id = at->stack.ID,
                                .service_id = found->ID,
                                .args = args});
}

}  // namespace services

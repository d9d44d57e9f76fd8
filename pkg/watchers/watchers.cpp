/*
 * Creates, lists and removes the current environment's watchers through the API. An operation
 * resolves the environment, begins a call that supplies the service and its authorization, and
 * then sends its request; the first step that fails ends it, so later steps do not run. Listing
 * and removal share one retrieval that works on a call already begun. Requests and returned
 * headers carry texts as they are, and escaping is left to the printing.
 */
#include <fmt/core.h>

#include "ostrel/client/operations/client.h"
#include "pkg/ostrelcommons/refusals.h"
#include "pkg/watchers/watchers_impl.h"
#include "platform/strconv/escape.h"
#include "platform/table/table.h"
#include "platform/uuid/uuid.h"

namespace watchers {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

errors::Result<Link> parseLink(const std::string& link) {
  const size_t colon = link.find(':');
  if (colon == std::string::npos) {
    return errors::New(
        "invalid link, the format should be '<transport>:<recipient>' as in "
        "'mailto:somebody@example.com'");
  }
  // For "mailto:a:b" the colon is at 6, which gives "mailto" and "a:b". For ":" it is at 0 and
  // both parts are empty, since a colon at the very end still leaves a valid position for substr.
  return Link{link.substr(0, colon), link.substr(colon + 1)};
}

std::optional<WatcherHeader> findByName(const std::vector<WatcherHeader>& list,
                                        const std::string& name) {
  // Without this an empty argument would match a watcher the server lists with an empty name, and
  // DeleteUI would remove it.
  if (name.empty()) return std::nullopt;
  for (const auto& w : list) {
    if (w.Name == name) return w;
  }
  return std::nullopt;
}

// Without a new_id, IDs come from a source of version 4 UUIDs; tests pass their own source to make
// it fail.
Watchers::Watchers(iostreams::IOStreams& io, ostrelcommons::Api api,
                   std::shared_ptr<environments::Manager> envs, ostrelcommons::IDSource new_id)
    : io_(io),
      api_(std::move(api)),
      envs_(std::move(envs)),
      new_id_(ostrelcommons::OrNewV4(std::move(new_id))) {}

std::shared_ptr<Watchers> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                              std::shared_ptr<environments::Manager> envs) {
  return std::make_shared<Watchers>(io, std::move(api), std::move(envs));
}

errors::Result<WatcherHeader> Watchers::CreateUI(const context::Context& ctx,
                                                 const std::string& name, const std::string& link) {
  // A bad link fails before anything is asked or sent.
  auto parsed = parseLink(link);
  if (!parsed.ok()) return parsed.error();
  auto env = envs_->RequireCurrentUI(ctx);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  // The client chooses the new watcher's ID. Asking for it before the request is built means a
  // failing source sends nothing.
  auto id = new_id_();
  if (!id.ok()) return id.error();

  ops::CreateEnvironmentWatcherParams p;
  p.Context = ctx;
  p.EnvironmentID = env->ID;
  p.ID = *id;
  p.Watcher = models::NewEnvironmentWatcher{
      .Destination = parsed->destination, .Name = name, .Transport = parsed->transport};
  auto r = call->svc.Operations->CreateEnvironmentWatcher(&p, call->auth);
  if (!r.ok()) {
    // These two refusals become plain errors holding the server's message. Other failures, such as
    // a 500, keep their type for the caller to examine.
    return ostrelcommons::ServerMessage<ops::CreateEnvironmentWatcherUnprocessableEntity,
                                        ops::CreateEnvironmentWatcherConflict>(r.error());
  }
  // Shows the name from the server's reply, not the argument, hence the escaping.
  io_.Printf("Watcher {} created\n", strconv::EscapeLine(r->Payload.Name));
  return r->Payload;
}

namespace {

// The watchers of the environment env_id, through a call already begun.
template <class Call>
errors::Result<std::vector<WatcherHeader>> Retrieve(const context::Context& ctx, Call& call,
                                                    const std::string& env_id) {
  ops::RetrieveEnvironmentWatchersParams p;
  p.Context = ctx;
  p.EnvironmentID = env_id;
  auto r = call.svc.Operations->RetrieveEnvironmentWatchers(&p, call.auth);
  if (!r.ok()) return r.error();
  // An entry of the reply may be null; Present turns the payload into the plain headers callers
  // work with.
  return models::Present(r->Payload);
}

}  // namespace

errors::Result<std::vector<WatcherHeader>> Watchers::List(const context::Context& ctx) {
  auto env = envs_->RequireCurrentUI(ctx);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  return Retrieve(ctx, *call, env->ID);
}

errors::Error Watchers::ListUI(const context::Context& ctx) {
  auto list = List(ctx);
  if (!list.ok()) return list.error();
  if (list->empty()) {
    io_.Print("No watchers found\n");
    return {};
  }
  table::Table t;
  t.SetHeader({"Name", "Link"});
  for (const auto& w : *list) t.Append({w.Name, w.Transport + ":" + w.Destination});
  (void)t.Render(io_.Out());
  return {};
}

// One resolution of the environment for both calls: a second could pick
// another environment of the same name.
errors::Error Watchers::DeleteUI(const context::Context& ctx, const std::string& name) {
  auto env = envs_->RequireCurrentUI(ctx);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto list = Retrieve(ctx, *call, env->ID);
  if (!list.ok()) return list.error();
  // The name only serves to pick an entry. The request below goes by the ID found here, so of
  // several watchers with one name just the first is removed.
  auto found = findByName(*list, name);
  if (!found) return errors::New(fmt::format("unable to remove unknown watcher {}", name));
  ops::DeleteEnvironmentWatcherParams p;
  p.Context = ctx;
  p.EnvironmentID = env->ID;
  p.ID = found->ID;
  auto r = call->svc.Operations->DeleteEnvironmentWatcher(&p, call->auth);
  if (!r.ok()) return r.error();
  io_.Printf("Watcher {} removed successfully\n", strconv::EscapeLine(name));
  return {};
}

}  // namespace watchers

/*
 * Finds, picks, creates, changes and deletes environments, and lists and invites their members.
 * Lookups go through Load, which fetches the list once and keeps it until InvalidateCache. The
 * current environment is a name in the workspace record, matched against that list. Commands turn
 * their name argument into an environment first and start their API call only afterwards. Without
 * a name most fall back to the current one, and if there is none, to SwitchUI, which may prompt
 * and even create an environment.
 */
#include <fmt/core.h>

#include "nimbrel/uses/uses.h"
#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/confirm.h"
#include "pkg/commands/commonflags/messages.h"
#include "pkg/commands/commonflags/templates.h"
#include "pkg/environments/environments_impl.h"
#include "pkg/ostrelcommons/refusals.h"
#include "platform/prompt/prompt.h"
#include "platform/settings/settings.h"
#include "platform/strconv/escape.h"
#include "platform/table/table.h"
#include "platform/uuid/uuid.h"

namespace environments {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// Always row 0 of the picker, which shifts the environments down by one; PickUI undoes that shift.
constexpr char kNewEnvironment[] = "[New environment]";

errors::Error NotFound(const std::string& text) {
  return errors::New(fmt::format("environment {} not found", text));
}

// The user's e-mail address of a member; empty without a user record.
std::string Email(const EnvironmentMember& m) { return m.User ? m.User->Email : std::string(); }

}  // namespace

// Keeps the order of the headers, which PickUI relies on to get from a chosen row back to its
// environment.
std::vector<std::string> Names(const std::vector<EnvironmentHeader>& headers) {
  std::vector<std::string> names;
  names.reserve(headers.size());
  for (const auto& h : headers) names.push_back(h.Name);
  return names;
}

// Exact, case-sensitive comparison; if two headers share a name, the earlier one is returned.
Found FindHeader(const std::vector<EnvironmentHeader>& headers, const std::string& name) {
  for (const auto& h : headers) {
    if (h.Name == name) return h;
  }
  return std::nullopt;
}

Environments::Environments(iostreams::IOStreams& io, ostrelcommons::Api api,
                           std::shared_ptr<config::WorkspaceConfig> workspace,
                           std::shared_ptr<datacenters::Manager> datacenters, Options options)
    : io_(io),
      api_(std::move(api)),
      workspace_(std::move(workspace)),
      datacenters_(std::move(datacenters)),
      options_(std::move(options)) {
  options_.new_id = ostrelcommons::OrNewV4(std::move(options_.new_id));
  // AskName calls this without checking it, so an empty function has to be replaced here.
  if (!options_.suggest_name) options_.suggest_name = nimbrel::uses::EnvironmentName;
}

std::shared_ptr<Environments> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                                  std::shared_ptr<config::WorkspaceConfig> workspace,
                                  std::shared_ptr<datacenters::Manager> datacenters) {
  return std::make_shared<Environments>(io, std::move(api), std::move(workspace),
                                        std::move(datacenters));
}

// ---- the list and its lookups ----

errors::Result<Environments::EnvironmentList> Environments::Load(const context::Context& ctx) {
  // The test is on the pointer, not on the content: a user without environments has a cached empty
  // list and is not asked about again.
  if (cache_) return cache_;
  auto call = api_.Begin(ctx);
  // A failure here or in the request leaves the cache unset, so the next lookup tries again.
  if (!call.ok()) return call.error();
  ops::RetrieveEnvironmentsParams p;
  p.Context = ctx;
  auto r = call->svc.Operations->RetrieveEnvironments(&p, call->auth);
  if (!r.ok()) return r.error();
  auto list = std::make_shared<std::vector<EnvironmentHeader>>();
  list->reserve(r->Payload.size());
  // A null entry of the reply stands for no environment.
  for (const auto& e : r->Payload) {
    if (e) list->push_back(*e);
  }
  // The list is shared, so a caller that holds the pointer keeps its list even after the cache is
  // dropped.
  cache_ = std::move(list);
  return cache_;
}

// Hands out a copy, so callers may change it without touching the cached list.
errors::Result<std::vector<EnvironmentHeader>> Environments::List(const context::Context& ctx) {
  auto list = Load(ctx);
  if (!list.ok()) return list.error();
  return **list;
}

errors::Result<Found> Environments::FindName(const context::Context& ctx, const std::string& name) {
  // An empty name finds nothing and costs no request.
  if (name.empty()) return Found();
  auto list = Load(ctx);
  if (!list.ok()) return list.error();
  return FindHeader(**list, name);
}

errors::Result<Found> Environments::FindID(const context::Context& ctx, const std::string& id) {
  if (id.empty()) return Found();
  auto list = Load(ctx);
  if (!list.ok()) return list.error();
  for (const auto& h : **list) {
    if (h.ID == id) return Found(h);
  }
  return Found();
}

// The ID is tried before the name, so if one environment's name equals another's ID, the ID wins.
// Both steps use the same cached list, which makes it one request at most.
errors::Result<Found> Environments::FindNameID(const context::Context& ctx,
                                               const std::string& name) {
  auto by_id = FindID(ctx, name);
  // Returns on an error as well as on a hit; only a clean miss goes on to the name.
  if (!by_id.ok() || *by_id) return by_id;
  return FindName(ctx, name);
}

errors::Result<Found> Environments::GetCurrent(const context::Context& ctx) {
  // No current environment is a normal result, not an error. The same holds below when the saved
  // name is no longer in the list.
  if (workspace_->Environment.empty()) return Found();
  auto list = Load(ctx);
  if (!list.ok()) return list.error();
  return FindHeader(**list, workspace_->Environment);
}

// The variant that never prompts: an empty name may give an empty result, but a name that matches
// nothing is an error.
errors::Result<Found> Environments::FindNameIDCurrent(const context::Context& ctx,
                                                      const std::string& name) {
  if (name.empty()) return GetCurrent(ctx);
  auto found = RequireNameIDUI(ctx, name);
  if (!found.ok()) return found.error();
  return Found(*found);
}

errors::Result<EnvironmentHeader> Environments::RequireNameIDUI(const context::Context& ctx,
                                                                const std::string& name) {
  auto found = FindNameID(ctx, name);
  if (!found.ok()) return found.error();
  if (!*found) return NotFound(name);
  // Two steps of unwrapping: the first star opens the result, the second the optional that was
  // just checked.
  return **found;
}

errors::Result<EnvironmentHeader> Environments::RequireCurrentUI(const context::Context& ctx) {
  auto current = GetCurrent(ctx);
  if (!current.ok()) return current.error();
  if (*current) return **current;
  // Reached with no usable current environment. The empty suggestion makes SwitchUI open the
  // picker, and the choice is saved as the new current one.
  return SwitchUI(ctx, "");
}

errors::Result<EnvironmentHeader> Environments::FindNameIDOrRequireCurrentUI(
    const context::Context& ctx, const std::string& name) {
  // A text that names nothing is an error, never the current environment
  // instead: acting on another environment than the one named is wrong.
  if (name.empty()) return RequireCurrentUI(ctx);
  return RequireNameIDUI(ctx, name);
}

// ---- the current environment ----

errors::Error Environments::MakeCurrent(const std::string& name) {
  // Stored by name, not by ID, because GetCurrent searches the list by name.
  workspace_->Environment = name;
  return workspace_->Save();
}

errors::Result<EnvironmentHeader> Environments::SwitchUI(const context::Context& ctx,
                                                         const std::string& suggested_name) {
  auto current = GetCurrent(ctx);
  if (!current.ok()) return current.error();
  // The named environment first: a name that matches nothing switches
  // nothing and says nothing of switching away.
  Found chosen;
  if (!suggested_name.empty()) {
    auto named = RequireNameIDUI(ctx, suggested_name);
    if (!named.ok()) return named.error();
    chosen = *named;
  }
  if (*current) io_.Printf("Switching away from {}\n", strconv::EscapeLine((*current)->Name));
  if (!chosen) {
    // The picker can end in CreateUI, which has already made the new environment current; the
    // MakeCurrent below then saves the same name again.
    auto picked = PickUI(ctx);
    if (!picked.ok()) return picked.error();
    chosen = *picked;
  }
  if (auto err = MakeCurrent(chosen->Name)) return err;
  io_.Printf("Switched to {}, have fun :)\n", strconv::EscapeLine(chosen->Name));
  return *chosen;
}

errors::Result<EnvironmentHeader> Environments::PickUI(const context::Context& ctx) {
  auto list = Load(ctx);
  if (!list.ok()) return list.error();
  // The list as shown: creation may forget the cache meanwhile.
  EnvironmentList shown = *list;
  std::vector<std::string> rows = {kNewEnvironment};
  // Escaped for display only. The selection comes back as a row number, so the environment
  // returned keeps its name as the server sent it.
  for (const auto& name : Names(*shown)) rows.push_back(strconv::EscapeLine(name));
  prompt::Select picker{.label = "Environment", .items = prompt::Select::Texts(rows)};
  auto choice = picker.Run(io_);
  if (!choice.ok()) return choice.error();
  if (*choice == 0) return CreateUI(ctx, "", "");
  // Row 0 is the entry for a new environment, so choosing row 2 returns index 1, the second
  // environment.
  return (*shown)[static_cast<size_t>(*choice - 1)];
}

// ---- administration ----

errors::Error Environments::ListUI(const context::Context& ctx) {
  auto list = Load(ctx);
  if (!list.ok()) return list.error();
  if ((*list)->empty()) {
    commonflags::UnfortunateMessage(
        io_, "Unfortunately, you have no environments, try running: tolv help environments create");
    // Having no environments is not a failure: the hint is printed and the command succeeds.
    return {};
  }
  for (const auto& e : **list) {
    io_.Printf("{} @ {}\n", strconv::EscapeLine(e.Name), strconv::EscapeLine(e.DatacenterName));
  }
  return {};
}

// Asks for a name and then for agreement to the resulting URL, and repeats both until the user
// agrees. Only a refusal starts another round; any other error, from either prompt, ends the loop.
errors::Result<std::string> Environments::AskName() {
  const std::string domain = buildsettings::EnvironmentsDomain();
  for (;;) {
    // Drawn again in each round, so a refused suggestion is not simply offered once more.
    const std::string suggestion = options_.suggest_name();
    prompt::Prompt ask{.label = "Name",
                       .default_value = suggestion,
                       .templates = {.success = commonflags::SuccessTemplate("Name")}};
    auto name = ask.Run(io_);
    if (!name.ok()) return name.error();
    prompt::Prompt confirm{
        .label = strconv::EscapeLine(fmt::format(
            "Until you add a custom domain the URL of this environment will be https://{}.{}",
            *name, domain)),
        .is_confirm = true};
    auto answer = confirm.Run(io_);
    if (answer.ok()) return *name;
    if (!answer.error().Is<prompt::AbortError>()) return answer.error();
    // Refused: a new suggestion, and a word about it when it was the
    // suggestion that was refused (a typed name is dropped all the same).
    if (*name == suggestion)
      commonflags::InformationQuote(io_, "Didn't like the name? Here's a new one");
  }
}

// Asks only for what the caller left empty: first the rack, then the name. The finished
// environment becomes the current one in the workspace.
errors::Result<EnvironmentHeader> Environments::CreateUI(const context::Context& ctx,
                                                         const std::string& name,
                                                         const std::string& rack_name) {
  // Nothing further down loads the list, so the next lookup fetches one that includes the new
  // environment. An attempt that fails costs only an extra request.
  InvalidateCache();
  std::string rack = rack_name;
  if (rack.empty()) {
    // Matters only when no rack was named; with a rack given, the manager is never touched.
    if (!datacenters_) return errors::New("no racks manager to pick a rack with");
    auto picked = datacenters_->PickUI(ctx);
    if (!picked.ok()) return picked.error();
    rack = picked->Name;
    commonflags::InformationQuote(io_, "Resuming environment creation");
  }
  std::string chosen = name;
  if (chosen.empty()) {
    auto asked = AskName();
    if (!asked.ok()) return asked.error();
    chosen = *asked;
  }

  // Comes after the prompts, so a user who aborts one has started no API call.
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  // The id comes first: without one nothing is sent.
  auto id = options_.new_id();
  if (!id.ok()) return id.error();
  ops::CreateEnvironmentParams p;
  p.Context = ctx;
  p.ID = *id;
  p.Environment = models::NewEnvironment{.DatacenterName = rack, .Name = chosen};
  auto r = call->svc.Operations->CreateEnvironment(&p, call->auth);
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::CreateEnvironmentConflict>(r.error());
  }
  // The name in the reply is used from here on, not the one requested, so the workspace matches
  // what the server lists.
  const EnvironmentHeader& created = r->Payload;
  io_.Printf("Environment {} created\n", strconv::EscapeLine(created.Name));
  if (auto err = MakeCurrent(created.Name)) return err;
  return created;
}

// An empty name means the current environment. The two optional values are passed on as they are,
// which keeps an absent value distinct from an empty one.
errors::Result<EnvironmentHeader> Environments::UpdateUI(
    const context::Context& ctx, const std::string& name,
    const std::optional<std::string>& rack_name, const std::optional<std::string>& new_name) {
  auto env = FindNameIDOrRequireCurrentUI(ctx, name);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::UpdateEnvironmentParams p;
  p.Context = ctx;
  p.ID = env->ID;
  p.Environment = models::EnvironmentChanges{.DatacenterName = rack_name, .Name = new_name};
  auto r = call->svc.Operations->UpdateEnvironment(&p, call->auth);
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::UpdateEnvironmentForbidden,
                                        ops::UpdateEnvironmentUnprocessableEntity>(r.error());
  }
  io_.Printf("Environment {} updated\n", strconv::EscapeLine(r->Payload.Name));
  return r->Payload;
}

errors::Error Environments::DeleteUI(const context::Context& ctx, bool force,
                                     const std::string& name) {
  // A local function, so that each early return inside it still passes through the invalidation
  // below.
  auto remove = [&]() -> errors::Error {
    // Deleting takes no fallback to the current environment: an empty name is simply not found.
    // The lookup also comes before the question, so nobody confirms the removal of something that
    // does not exist.
    auto env = RequireNameIDUI(ctx, name);
    if (!env.ok()) return env.error();
    if (!force) {
      if (auto err = commonflags::ConfirmDestructiveAction(io_, "destroy this environment")) {
        return err;
      }
    }
    auto call = api_.Begin(ctx);
    if (!call.ok()) return call.error();
    ops::DeleteEnvironmentParams p;
    p.Context = ctx;
    p.ID = env->ID;
    auto r = call->svc.Operations->DeleteEnvironment(&p, call->auth);
    if (!r.ok()) {
      return ostrelcommons::ServerMessage<ops::DeleteEnvironmentForbidden,
                                          ops::DeleteEnvironmentConflict>(r.error());
    }
    io_.Printf("Environment {} deleting\n", strconv::EscapeLine(env->Name));
    return {};
  };
  errors::Error err = remove();
  // Forgotten on every way out, a refusal included.
  InvalidateCache();
  return err;
}

errors::Error Environments::InfoUI(const context::Context& ctx, const std::string& environment) {
  // With no name and no current environment, even this read-only command can open the picker and
  // save the choice.
  auto env = FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  table::Table t;
  t.Append({"Name", env->Name});
  t.Append({"API ID", env->ID});
  t.Append({"Rack", env->DatacenterName});
  return t.Render(io_.Out());
}

// ---- members ----

errors::Result<std::vector<EnvironmentMember>> Environments::ListMembers(
    const context::Context& ctx, const std::string& environment) {
  auto env = FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveEnvironmentMembersParams p;
  p.Context = ctx;
  // Members are requested by ID, since the argument may have been a name or empty.
  p.EnvironmentID = env->ID;
  auto r = call->svc.Operations->RetrieveEnvironmentMembers(&p, call->auth);
  if (!r.ok()) return r.error();
  std::vector<EnvironmentMember> members;
  members.reserve(r->Payload.size());
  // A null entry of the reply stands for no member.
  for (const auto& m : r->Payload) {
    if (m) members.push_back(*m);
  }
  return members;
}

errors::Error Environments::ListMembersUI(const context::Context& ctx,
                                          const std::string& environment) {
  auto members = ListMembers(ctx, environment);
  if (!members.ok()) return members.error();
  for (const auto& m : *members) {
    io_.Printf("{}{}\n", strconv::EscapeLine(Email(m)), m.AcceptedAt ? " " : " invited");
  }
  return {};
}

// Returns the API error with its type intact, for callers that want to examine it; InviteUI turns
// it into a message for the user.
errors::Result<EnvironmentMember> Environments::Invite(const context::Context& ctx,
                                                       const std::string& environment,
                                                       const std::string& email) {
  auto env = FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::InviteEnvironmentMemberParams p;
  p.Context = ctx;
  p.EnvironmentID = env->ID;
  p.Invite = models::EnvironmentInvite{.Email = email};
  auto r = call->svc.Operations->InviteEnvironmentMember(&p, call->auth);
  if (!r.ok()) return r.error();
  return r->Payload;
}

errors::Result<EnvironmentMember> Environments::InviteUI(const context::Context& ctx,
                                                         const std::string& environment,
                                                         const std::string& email) {
  auto member = Invite(ctx, environment, email);
  if (!member.ok()) {
    return ostrelcommons::ServerMessage<ops::InviteEnvironmentMemberUnprocessableEntity>(
        member.error());
  }
  // The address comes from the reply's user record, not from the argument.
  io_.Printf("{} invited\n", strconv::EscapeLine(Email(*member)));
  return member;
}

}  // namespace environments

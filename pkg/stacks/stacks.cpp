/*
 * Lists, finds, picks, creates and records the stack a command acts on. Lookups go through List,
 * which fills a per-environment cache from one server request, and then scan a copy of that list.
 * The workspace holds the working directory's stack only as a name, so it counts as current only
 * if the given environment has a stack of that name. If not, control passes from RequireCurrentUI
 * to EstablishUI, PickUI and, for an environment without stacks, Create. Create has to forget the
 * cache after a success, or later lookups would miss the new stack.
 */
#include <fmt/core.h>

#include "ostrel/client/operations/client.h"
#include "pkg/ostrelcommons/refusals.h"
#include "pkg/stacks/stacks_impl.h"
#include "platform/prompt/prompt.h"
#include "platform/strconv/escape.h"
#include "platform/uuid/uuid.h"

namespace stacks {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// PickUI creates a stack of this name when the environment has none, in place of showing an empty
// list.
constexpr char kDefaultStackName[] = "app";

errors::Error NotFound(const std::string& stack) {
  return errors::Errorf("stack {} not found", stack);
}

}  // namespace

std::vector<std::string> Names(const Headers& headers) {
  std::vector<std::string> names;
  names.reserve(headers.size());
  for (const auto& h : headers) names.push_back(h.Name);
  return names;
}

Found FindHeader(const Headers& headers, const std::string& name) {
  for (const auto& h : headers) {
    if (h.Name == name) return h;
  }
  return std::nullopt;
}

Found FindHeaderID(const Headers& headers, const std::string& id) {
  for (const auto& h : headers) {
    if (h.ID == id) return h;
  }
  return std::nullopt;
}

// The id source passes through OrNewV4 before it is stored, so Create calls new_id_ without first
// testing whether one was given.
Stacks::Stacks(iostreams::IOStreams& io, ostrelcommons::Api api,
               std::shared_ptr<environments::Manager> envs,
               std::shared_ptr<config::WorkspaceConfig> workspace, ostrelcommons::IDSource new_id)
    : io_(io),
      api_(std::move(api)),
      envs_(std::move(envs)),
      workspace_(std::move(workspace)),
      new_id_(ostrelcommons::OrNewV4(std::move(new_id))) {}

std::shared_ptr<Stacks> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                            std::shared_ptr<environments::Manager> envs,
                            std::shared_ptr<config::WorkspaceConfig> workspace) {
  return std::make_shared<Stacks>(io, std::move(api), std::move(envs), std::move(workspace));
}

// ---- the list and lookups ----

errors::Result<Headers> Stacks::List(const context::Context& ctx,
                                     const EnvironmentHeader& environment) {
  // A hit needs neither Begin nor a request. An environment without stacks is cached too, as an
  // empty list, so the presence of the key decides and not the length.
  if (auto it = cache_.find(environment.ID); it != cache_.end()) return it->second;
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveStacksParams p;
  p.Context = ctx;
  p.EnvironmentID = environment.ID;
  auto r = call->svc.Operations->RetrieveStacks(&p, call->auth);
  // Errors return before the cache is touched, so a failed request is tried again on the next
  // call.
  if (!r.ok()) return r.error();
  Headers headers;
  for (const auto& h : r->Payload) {
    if (h) headers.push_back(*h);  // a null entry is no stack
  }
  // The assignment yields the cached element, and the result is copied from it. Callers can change
  // what they get without touching the cache.
  return cache_[environment.ID] = std::move(headers);
}

errors::Result<Found> Stacks::FindID(const context::Context& ctx,
                                     const EnvironmentHeader& environment, const std::string& id) {
  // Besides saving the request, this keeps an empty text from matching a header whose ID is empty.
  if (id.empty()) return Found();
  auto headers = List(ctx, environment);
  if (!headers.ok()) return headers.error();
  return FindHeaderID(*headers, id);
}

errors::Result<Found> Stacks::FindName(const context::Context& ctx,
                                       const EnvironmentHeader& environment,
                                       const std::string& name) {
  if (name.empty()) return Found();
  auto headers = List(ctx, environment);
  if (!headers.ok()) return headers.error();
  return FindHeader(*headers, name);
}

errors::Result<Found> Stacks::FindNameID(const context::Context& ctx,
                                         const EnvironmentHeader& environment,
                                         const std::string& text) {
  if (text.empty()) return Found();
  auto headers = List(ctx, environment);
  if (!headers.ok()) return headers.error();
  // Two full passes, so an id late in the list beats a name early in it. With {ID "1", Name "b"}
  // then {ID "b", Name "c"}, the text "b" gives the second stack.
  if (auto by_id = FindHeaderID(*headers, text)) return by_id;
  return FindHeader(*headers, text);
}

// ---- the working directory's stack ----

errors::Result<std::string> Stacks::GetCurrentDirStackName() {
  auto key = workspace_->CurrentRelativePath();
  if (!key.ok()) return key.error();
  auto it = workspace_->Stacks.find(*key);
  // Uses find and not operator[], which would add an empty entry for this directory that the next
  // Save could write out.
  return it == workspace_->Stacks.end() ? std::string() : it->second;
}

errors::Result<Found> Stacks::GetCurrent(const context::Context& ctx,
                                         const EnvironmentHeader& environment) {
  auto name = GetCurrentDirStackName();
  if (!name.ok()) return name.error();
  // The record is tied to the directory and not to an environment, so the same name is looked up
  // in whichever environment is passed. With no record the name is empty, and FindName returns
  // nothing without a request.
  return FindName(ctx, environment, *name);
}

errors::Error Stacks::Establish(const std::string& name) {
  auto key = workspace_->CurrentRelativePath();
  if (!key.ok()) return key.error();
  // Replaces any earlier name for this directory. The map changes before Save runs, so after a
  // failed save the new name is still what GetCurrentDirStackName returns in this process.
  workspace_->Stacks[*key] = name;
  return workspace_->Save();
}

// ---- resolution ----

errors::Result<Resolved> Stacks::FindNameIDOrRequireCurrentUI(const context::Context& ctx,
                                                              const std::string& environment,
                                                              const std::string& stack) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  // The original environment text is passed on, not the resolved header, because RequireCurrentUI
  // does its own resolving.
  if (stack.empty()) return RequireCurrentUI(ctx, environment);
  auto found = FindNameID(ctx, *env, stack);
  if (!found.ok()) return found.error();
  // A text given for the stack means that stack, never the directory's.
  if (!*found) return NotFound(stack);
  return Resolved{*env, **found};
}

errors::Result<Resolved> Stacks::RequireCurrentUI(const context::Context& ctx,
                                                  const std::string& environment) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto current = GetCurrent(ctx, *env);
  if (!current.ok()) return current.error();
  // The outer value is the lookup's success and the inner one the stack itself. A recorded name
  // that this environment lacks is no error: it falls through to EstablishUI, which replaces the
  // record.
  if (*current) return Resolved{*env, **current};
  return EstablishUI(ctx, environment);
}

errors::Result<Resolved> Stacks::EstablishUI(const context::Context& ctx,
                                             const std::string& environment) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto picked = PickUI(ctx, environment);
  if (!picked.ok()) return picked.error();
  // If PickUI had to create the stack, Create has already recorded it, and this writes the same
  // name again. For a stack picked from the list this is the only place it is recorded.
  if (auto err = Establish(picked->Name)) return err;
  io_.Printf("Established as {}, have fun :)\n", strconv::EscapeLine(picked->Name));
  return Resolved{*env, *picked};
}

errors::Result<StackHeader> Stacks::PickUI(const context::Context& ctx,
                                           const std::string& environment) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto headers = List(ctx, *env);
  if (!headers.ok()) return headers.error();
  // Passes the resolved ID and not the caller's text, which may be empty, so that Create works on
  // the environment whose list was just found empty.
  if (headers->empty()) return Create(ctx, env->ID, kDefaultStackName, UndefinedFormulaType);
  std::vector<std::string> rows;
  for (const auto& name : Names(*headers)) rows.push_back(strconv::EscapeLine(name));
  prompt::Select picker{.label = "Select stack", .items = prompt::Select::Texts(rows)};
  auto choice = picker.Run(io_);
  if (!choice.ok()) return choice.error();
  // Row i was built from header i, so the chosen index leads straight back to its header. This
  // holds even when two rows read the same, and the escaped text is never used for a lookup.
  return (*headers)[static_cast<size_t>(*choice)];
}

errors::Result<StackHeader> Stacks::SwitchUI(const context::Context& ctx,
                                             const std::string& environment,
                                             const std::string& suggested_name) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto current = GetCurrent(ctx, *env);
  if (!current.ok()) return current.error();
  // By name only: what the workspace file records. Looked up first: a name
  // that matches nothing switches nothing and says nothing of switching away.
  auto chosen = FindName(ctx, *env, suggested_name);
  if (!chosen.ok()) return chosen.error();
  // An empty name also leaves chosen without a value, but there it means that the user should
  // pick, so only a non-empty name is refused.
  if (!*chosen && !suggested_name.empty()) return NotFound(suggested_name);
  if (*current) {
    io_.Printf("Switching away from {}\n", strconv::EscapeLine((*current)->Name));
  }
  StackHeader stack;
  if (*chosen) {
    stack = **chosen;
  } else {
    auto picked = PickUI(ctx, environment);
    if (!picked.ok()) return picked.error();
    stack = *picked;
  }
  if (auto err = Establish(stack.Name)) return err;
  return stack;
}

// ---- creation ----

errors::Result<StackHeader> Stacks::CreateUI(const context::Context& ctx,
                                             const std::string& environment,
                                             const std::string& name, Formula formula) {
  // Only the conflict is turned into the server's message here; Create has already done the same
  // for an unprocessable entity.
  return ostrelcommons::ServerMessage<ops::CreateStackConflict>(
      Create(ctx, environment, name, formula));
}

errors::Result<StackHeader> Stacks::Create(const context::Context& ctx,
                                           const std::string& environment, const std::string& name,
                                           Formula formula) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();

  models::Formula sent;
  // An undefined type is replaced before sending, so PickUI, which passes UndefinedFormulaType,
  // creates a buildpack stack.
  sent.Type = formula == UndefinedFormulaType ? FormulaBuildpack.Int32() : formula.Int32();
  // The id comes first: without one nothing is sent.
  auto id = new_id_();
  if (!id.ok()) return id.error();

  ops::CreateStackParams p;
  p.Context = ctx;
  p.EnvironmentID = env->ID;
  p.ID = *id;
  p.Stack = models::NewStack{.Formula = sent, .Name = name};
  auto r = call->svc.Operations->CreateStack(&p, call->auth);
  // A conflict does not match this type and stays typed, which lets CreateUI handle it and lets
  // PickUI's callers see it as it came.
  if (!r.ok()) return ostrelcommons::ServerMessage<ops::CreateStackUnprocessableEntity>(r.error());
  // Done before Establish, so the old lists are gone even if saving the workspace fails. By then
  // the stack exists on the server, and an error from Establish does not undo that.
  invalidateCache();
  const StackHeader& created = r->Payload;
  io_.Printf("Stack {} added to environment {}\n", strconv::EscapeLine(created.Name),
             strconv::EscapeLine(env->Name));
  if (auto err = Establish(created.Name)) return err;
  return created;
}

}  // namespace stacks

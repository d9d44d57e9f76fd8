// Stack changes, buildpack edits and the views of stacks.
#include <fmt/format.h>

#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/confirm.h"
#include "pkg/stacks/stacks_impl.h"
#include "platform/color/color.h"
#include "platform/strconv/escape.h"
#include "platform/table/table.h"

namespace stacks {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// The release command as the views show it: its words in double quotes.
std::string QuotedCommand(const std::vector<std::string>& command) {
  // One pair of quotes goes round the whole line, so word bounds are lost: the two words "a b" and
  // "c" show just like the three words a, b and c.
  return fmt::format("\"{}\"", fmt::join(command, " "));
}

}  // namespace

// Keeps the cached stack list of an environment in step with a formula the server has accepted, so
// that a later read of the cache sees it. Without a cached list for that environment there is
// nothing to correct, and none is made.
void Stacks::RememberFormula(const Resolved& at, const std::optional<models::Formula>& formula) {
  auto it = cache_.find(at.environment.ID);
  if (it == cache_.end()) return;
  for (auto& h : it->second) {
    if (h.ID == at.stack.ID) h.Formula = formula;
  }
}

// Begins the call, resolves the stack, then sends changes as given. An error at any step ends it
// there, so the cached formula is touched only after the server has accepted the update.
errors::Error Stacks::UpdateUI(const context::Context& ctx, const std::string& environment,
                               const std::string& stack, const models::StackChanges& changes) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto at = FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  ops::UpdateStackParams p;
  p.Context = ctx;
  p.EnvironmentID = at->environment.ID;
  p.ID = at->stack.ID;
  p.Stack = changes;
  auto r = call->svc.Operations->UpdateStack(&p, call->auth);
  if (!r.ok()) return r.error();
  // Changes without a formula, such as a new release command, must not overwrite the cached one
  // with nothing.
  if (changes.Formula) RememberFormula(*at, changes.Formula);
  return {};
}

// The read-modify-write behind the buildpack edits: the formula known for the resolved stack is
// copied, edit works on the copy through the mutator, and the result goes out as an update. An
// error from edit ends it before the update is sent. Returns the stack as the server's reply has
// it, which the UI methods print from.
errors::Result<StackHeader> Stacks::mutateBuildpacks(
    const context::Context& ctx, const std::string& environment, const std::string& stack,
    const std::function<errors::Error(buildpacks::Mutator&)>& edit) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto at = FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  // A stack without a formula record edits an empty one.
  models::Formula formula = at->stack.Formula.value_or(models::Formula{});
  // The mutator must work on formula.Buildpacks itself, since formula is what is sent and nothing
  // is read back from the mutator.
  buildpacks::Mutator mutator(formula.Buildpacks);
  if (auto err = edit(mutator)) return err;

  ops::UpdateStackParams p;
  p.Context = ctx;
  p.EnvironmentID = at->environment.ID;
  p.ID = at->stack.ID;
  // The whole record goes out, its Type along with the settings, not just the edited field.
  p.Stack = models::StackChanges{.Formula = formula};
  auto r = call->svc.Operations->UpdateStack(&p, call->auth);
  if (!r.ok()) return r.error();
  // Remembered only now, so a refused edit leaves the cache as it was. What is kept is the record
  // sent, not the one in the reply.
  RememberFormula(*at, formula);
  return r->Payload;
}

errors::Error Stacks::SetReleaseCommandUI(const context::Context& ctx,
                                          const std::string& environment, const std::string& stack,
                                          const std::vector<std::string>& command) {
  // No words: an empty release command, sent as [].
  return ostrelcommons::Refused<ops::UpdateStackConflict>(
      UpdateUI(ctx, environment, stack, models::StackChanges{.ReleaseCommand = command}));
}

errors::Result<StackHeader> Stacks::InsertBuildpack(const context::Context& ctx,
                                                    const std::string& environment,
                                                    const std::string& stack, int64_t index,
                                                    const std::string& reference) {
  return mutateBuildpacks(ctx, environment, stack, [&](buildpacks::Mutator& m) {
    auto err = m.Insert(index, reference);
    // An empty error means the insert went through and lets the update proceed; a real one is
    // reworded with its cause attached, and stops the update.
    if (!err) return err;
    return errors::WithCause(fmt::format("failed to insert buildpack, {}", err.message()), err);
  });
}

errors::Result<StackHeader> Stacks::RemoveBuildpack(const context::Context& ctx,
                                                    const std::string& environment,
                                                    const std::string& stack,
                                                    const std::string& reference) {
  return mutateBuildpacks(ctx, environment, stack, [&](buildpacks::Mutator& m) {
    auto removed = m.Remove(reference);
    // Success becomes an empty error, which mutateBuildpacks takes as leave to send.
    if (removed.ok()) return errors::Error();
    const errors::Error err = removed.error();
    return errors::WithCause(fmt::format("failed to remove buildpack, {}", err.message()), err);
  });
}

errors::Result<StackHeader> Stacks::SetBuildpacksBuilder(const context::Context& ctx,
                                                         const std::string& environment,
                                                         const std::string& stack,
                                                         const std::string& builder) {
  return mutateBuildpacks(ctx, environment, stack, [&](buildpacks::Mutator& m) {
    m.SetBuilder(builder);
    return errors::Error();
  });
}

namespace {

// Two levels can be absent, the formula and its settings; both come out as nullopt, which the
// printers take as nothing to show.
std::optional<models::FormulaBuildpacks> SettingsOf(const StackHeader& stack) {
  return stack.Formula ? stack.Formula->Buildpacks : std::nullopt;
}

}  // namespace

// The settings printed are those of the server's reply. Errors from the local edit and from the
// request arrive alike in updated and take the same way out.
errors::Error Stacks::InsertBuildpackUI(const context::Context& ctx, const std::string& environment,
                                        const std::string& stack, int64_t index,
                                        const std::string& reference) {
  auto updated = InsertBuildpack(ctx, environment, stack, index, reference);
  if (!updated.ok()) return ostrelcommons::ServerMessage<ops::UpdateStackConflict>(updated.error());
  printNewBuildpacksState(
      fmt::format("buildpack {} inserted at index {}", strconv::EscapeControls(reference), index),
      SettingsOf(*updated));
  return {};
}

errors::Error Stacks::RemoveBuildpackUI(const context::Context& ctx, const std::string& environment,
                                        const std::string& stack, const std::string& reference) {
  auto updated = RemoveBuildpack(ctx, environment, stack, reference);
  if (!updated.ok()) return ostrelcommons::ServerMessage<ops::UpdateStackConflict>(updated.error());
  printNewBuildpacksState(fmt::format("buildpack {} removed", strconv::EscapeControls(reference)),
                          SettingsOf(*updated));
  return {};
}

errors::Error Stacks::SetBuildpacksBuilderUI(const context::Context& ctx,
                                             const std::string& environment,
                                             const std::string& stack, const std::string& builder) {
  auto updated = SetBuildpacksBuilder(ctx, environment, stack, builder);
  if (!updated.ok()) {
    // Two refusals are named here, conflict and unprocessable entity, where the insert and remove
    // commands name the conflict alone.
    return ostrelcommons::Refused<ops::UpdateStackConflict, ops::UpdateStackUnprocessableEntity>(
        updated.error());
  }
  printNewBuildpacksState(
      fmt::format("new builder {} has been set", strconv::EscapeControls(builder)),
      SettingsOf(*updated));
  return {};
}

void Stacks::printNewBuildpacksState(const std::string& description,
                                     const std::optional<models::FormulaBuildpacks>& settings) {
  // Without settings in the reply nothing is printed, the description included.
  if (!settings) return;
  io_.Print(description + "\n");
  io_.Print("New buildpacks configuration:\n");
  printBuildpacksConfig(settings);
  io_.Print("Changes will take effect on the next deployment\n");
}

// Needs its own check for absent settings, since InfoUI passes a stack's settings on unchecked.
void Stacks::printBuildpacksConfig(const std::optional<models::FormulaBuildpacks>& settings) {
  if (!settings) return;
  io_.Printf("\tBuilder: {}\n", strconv::EscapeControls(settings->Builder));
  // An absent order and an empty one both mean autodetection; returning here also keeps the loop
  // below from an absent list.
  if (!settings->Order || settings->Order->empty()) {
    io_.Print("\tBuildpacks: Autodetected\n");
    return;
  }
  io_.Print("\tBuildpacks:\n");
  for (size_t i = 0; i < settings->Order->size(); ++i) {
    io_.Printf("\t [{}] {}\n", i, strconv::EscapeControls((*settings->Order)[i]));
  }
}

// ---- views ----

errors::Error Stacks::ListUI(const context::Context& ctx, const std::string& environment,
                             bool show_identifiers) {
  // Resolves the environment first, then lists its stacks, one line each. An empty list is no
  // error: it prints a hint and succeeds.
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto headers = List(ctx, *env);
  if (!headers.ok()) return headers.error();
  if (headers->empty()) {
    io_.Print("No stacks found, create your first stack with: tolv stacks create\n");
    return {};
  }
  const bool color = io_.OutColor();
  for (const auto& stack : *headers) {
    statusprint::Attributes attributes;
    // A stack without a formula adds nothing here, and its line ends in "[]" if no other attribute
    // is set.
    FormatFormulaAtts(stack.Formula, attributes, color);
    if (stack.ReleaseCommand && !stack.ReleaseCommand->empty()) {
      attributes["release-command"] = LightGrey(QuotedCommand(*stack.ReleaseCommand), color);
    }
    if (show_identifiers) attributes["identifier"] = stack.ID;
    io_.Printf("{} {}\n", strconv::EscapeControls(stack.Name),
               statusprint::FormatAttributes(attributes));
  }
  return {};
}

// Success means the server took the request; nothing here waits for the stack to come back up.
errors::Result<StackHeader> Stacks::RestartUI(const context::Context& ctx,
                                              const std::string& environment,
                                              const std::string& stack) {
  auto at = FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RestartStackParams p;
  p.Context = ctx;
  p.EnvironmentID = at->environment.ID;
  p.ID = at->stack.ID;
  p.Restart = models::NewStackRestart{};
  auto r = call->svc.Operations->RestartStack(&p, call->auth);
  if (!r.ok()) return r.error();
  io_.Printf("Stack {} restart requested\n", strconv::EscapeControls(r->Payload.Name));
  return r->Payload;
}

// The prompt comes after the stack is resolved and the call begun, so a failure of either ends the
// command before the user is asked. force skips the prompt; an error from it returns before the
// delete request is sent.
errors::Error Stacks::DeleteUI(const context::Context& ctx, const std::string& environment,
                               bool force, const std::string& stack) {
  auto at = FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  if (!force) {
    if (auto err =
            commonflags::ConfirmDestructiveAction(io_, "destroy this stack and its services")) {
      return err;
    }
  }
  ops::DeleteStackParams p;
  p.Context = ctx;
  p.EnvironmentID = at->environment.ID;
  p.ID = at->stack.ID;
  auto r = call->svc.Operations->DeleteStack(&p, call->auth);
  if (!r.ok()) return r.error();
  io_.Printf("Stack {} deleting\n", strconv::EscapeControls(at->stack.Name));
  return {};
}

errors::Error Stacks::InfoUI(const context::Context& ctx, const std::string& environment,
                             const std::string& stack) {
  auto at = FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  const StackHeader& s = at->stack;
  table::Table t;
  t.Append({"Name", s.Name});
  t.Append({"API ID", s.ID});
  t.Append({"Environment", at->environment.Name});
  if (s.ReleaseCommand && !s.ReleaseCommand->empty()) {
    // Escaped before it is painted: the other way round the colour codes would be escaped too.
    t.Append({"Release Command", table::Cell::Styled(color::Paint256(
                                     strconv::EscapeControls(QuotedCommand(*s.ReleaseCommand)),
                                     kLightGrey, io_.OutColor()))});
  }
  std::string formula;
  // A name that is found again in the table shows the number is known: 1 gives "buildpack", while
  // 7 gives "formula:7", which misses and leaves the cell blank, as does an absent formula.
  if (s.Formula && GetFormulaFromName(Formula(s.Formula->Type).Name())) {
    formula = Formula(s.Formula->Type).Name();
  }
  t.Append({"Formula", formula});
  (void)t.Render(io_.Out());
  printBuildpacksConfig(SettingsOf(s));
  return {};
}

}  // namespace stacks

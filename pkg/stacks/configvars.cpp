// Configuration variables of a stack: assignments and tags parsed, changes
// sent in one request, the list shown. The values travel in request and
// reply bodies only, which the debug dump leaves out.
#include <fmt/core.h>

#include "ostrel/client/operations/client.h"
#include "pkg/stacks/stacks_impl.h"
#include "platform/strconv/escape.h"
#include "platform/table/table.h"

namespace stacks {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

// Splits at the first '=' only, so a value may hold more of them: "A=b=c" gives "A" and "b=c".
// Text without '=' is a name with an empty value, so "A" and "A=" read the same. Nothing is
// refused here; "=x" yields an empty name.
std::pair<std::string, std::string> ParseConfigVarAssignment(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return {text, ""};
  return {text.substr(0, eq), text.substr(eq + 1)};
}

models::ConfigVarTags ParseConfigVarMap(const std::vector<std::string>& texts) {
  models::ConfigVarTags tags;
  for (const auto& text : texts) {
    auto [name, value] = ParseConfigVarAssignment(text);
    // Assigning rather than inserting lets the last of repeated names win: "a=1" then "a=2" leaves
    // a at "2".
    tags[name] = value;
  }
  return tags;
}

// Good for showing, not for parsing back: commas and '=' inside values are not escaped, so c with
// the value "x,y" reads "c=x,y". A tag without a value keeps its '=' and shows as "b=".
std::string RenderTags(const models::ConfigVarTags& tags) {
  std::string out;
  for (const auto& [name, value] : tags) {
    // Each entry adds at least '=', so out is empty only before the first one, even when a name
    // and its value are both empty.
    if (!out.empty()) out += ',';
    out += name + "=" + value;
  }
  return out;
}

// The shared path of setting and unsetting: the API call is begun, the stack resolved, and one
// request carries the whole batch. It prints no success line itself; the callers do that once it
// returns no error.
errors::Error Stacks::SetConfigVarsCoreUI(const context::Context& ctx,
                                          const std::string& environment, const std::string& stack,
                                          const ConfigVarChanges& changes,
                                          const std::vector<std::string>& tags) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto at = FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();

  // Parsed once and copied into each change, so one tag list holds for the whole batch.
  const models::ConfigVarTags tag_map = ParseConfigVarMap(tags);
  models::TaggedConfigVarChanges body;
  // Makes the list present even when changes is empty; the loop below dereferences it.
  body.Changes.emplace();
  for (const auto& [name, value] : changes) {
    body.Changes->push_back(
        models::TaggedConfigVarChange{.Key = name, .Tags = tag_map, .Value = value});
  }
  ops::UpdateStackTaggedConfigVarsParams p;
  p.Context = ctx;
  p.StackID = at->stack.ID;
  p.Vars = std::move(body);
  auto r = call->svc.Operations->UpdateStackTaggedConfigVars(&p, call->auth);
  if (!r.ok()) return r.error();
  return {};
}

errors::Error Stacks::SetConfigVarsUI(const context::Context& ctx, const std::string& environment,
                                      const std::string& stack, const ConfigVarChanges& changes,
                                      const std::vector<std::string>& tags) {
  if (auto err = SetConfigVarsCoreUI(ctx, environment, stack, changes, tags)) return err;
  io_.Printf("{} configuration variables updated in stack\n", changes.size());
  return {};
}

errors::Error Stacks::SetConfigVarUI(const context::Context& ctx, const std::string& environment,
                                     const std::string& stack, const std::string& name,
                                     const std::string& value,
                                     const std::vector<std::string>& tags) {
  // A batch of one, so a single variable takes the same request path as many.
  if (auto err = SetConfigVarsCoreUI(ctx, environment, stack, {{name, value}}, tags)) return err;
  io_.Printf("Configuration variable {} updated in stack\n", strconv::EscapeLine(name));
  return {};
}

errors::Error Stacks::UnsetConfigVarsUI(const context::Context& ctx, const std::string& environment,
                                        const std::string& stack,
                                        const std::vector<std::string>& names,
                                        const std::vector<std::string>& tags) {
  ConfigVarChanges changes;
  std::vector<std::string> shown;  // each name once, in the order given
  for (const auto& name : names) {
    // std::nullopt in place of a value asks for the unset. emplace refuses a name already there,
    // so the names B, A, B send two changes and print two lines, B before A.
    if (changes.emplace(name, std::nullopt).second) shown.push_back(name);
  }
  if (auto err = SetConfigVarsCoreUI(ctx, environment, stack, changes, tags)) return err;
  for (const auto& name : shown) {
    io_.Printf("Configuration variable {} unset/cleared from the stack\n",
               strconv::EscapeLine(name));
  }
  return {};
}

errors::Result<models::TaggedConfigVars> Stacks::ShowConfigVarsUI(const context::Context& ctx,
                                                                  const std::string& environment,
                                                                  const std::string& stack) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto at = FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  ops::RetrieveStackTaggedConfigVarsParams p;
  p.Context = ctx;
  p.StackID = at->stack.ID;
  auto r = call->svc.Operations->RetrieveStackTaggedConfigVars(&p, call->auth);
  if (!r.ok()) return r.error();
  const models::TaggedConfigVars& vars = r->Payload;

  // An absent list counts as 0, which also keeps the loop below from dereferencing it. Null
  // entries are counted, as each gets a row.
  const size_t n = vars.Vars ? vars.Vars->size() : 0;
  io_.Printf("{} {} found in the stack\n", n,
             n == 1 ? "configuration variable" : "configuration variables");
  table::Table t;
  t.SetHeader({"Name", "Tags", "Value"});
  for (size_t i = 0; i < n; ++i) {
    // A null entry shows as an empty row.
    const models::TaggedConfigVar v = (*vars.Vars)[i].value_or(models::TaggedConfigVar{});
    t.Append({v.Key, RenderTags(v.Tags), v.Value});
  }
  (void)t.Render(io_.Out());
  return vars;
}

}  // namespace stacks

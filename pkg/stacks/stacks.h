// Stacks: the stacks of each environment, read once per process and kept,
// the stack a command acts on (the --stack text, else the one recorded for
// the working directory in the workspace file, else one picked or created
// and recorded), stack creation, changes, buildpack edits, views and the
// configuration variables.
//
// Lookups hand out copies, so a record stays valid after the cache is
// forgotten. A non-empty stack text that names no stack is an error, never
// the directory's stack instead. Configuration values go to the server and
// to the listing the user asks for, never to a log or an error text.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/environments.h"
#include "ostrel/models/stacks.h"
#include "pkg/stacks/formula.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

namespace stacks {

using ostrel::models::EnvironmentHeader;
using ostrel::models::StackHeader;
using Headers = std::vector<StackHeader>;
using Found = std::optional<StackHeader>;
// Variable name to its new value; no value unsets the variable.
using ConfigVarChanges = std::map<std::string, std::optional<std::string>>;

// The environment and the stack a command acts on.
struct Resolved {
  EnvironmentHeader environment;
  StackHeader stack;
};

// The names in list order.
std::vector<std::string> Names(const Headers& headers);
// The first header with exactly that name, or id.
Found FindHeader(const Headers& headers, const std::string& name);
Found FindHeaderID(const Headers& headers, const std::string& id);

// "name=value" split at the first "="; no "=": the whole text and "".
std::pair<std::string, std::string> ParseConfigVarAssignment(const std::string& text);
// Tags from "name=value" texts; a later name replaces an earlier one.
ostrel::models::ConfigVarTags ParseConfigVarMap(const std::vector<std::string>& texts);
// "a=1,b=2" in name order; "" for none.
std::string RenderTags(const ostrel::models::ConfigVarTags& tags);

// What the commands and the other managers call. The environment text E
// and the stack text S are the flags' texts: empty means the current one.
class Manager {
 public:
  virtual ~Manager() = default;

  // In the order the server sent them; fetched once per environment.
  virtual errors::Result<Headers> List(const context::Context& ctx,
                                       const EnvironmentHeader& environment) = 0;
  // Nothing, and no request, for an empty text.
  virtual errors::Result<Found> FindID(const context::Context& ctx,
                                       const EnvironmentHeader& environment,
                                       const std::string& id) = 0;
  virtual errors::Result<Found> FindName(const context::Context& ctx,
                                         const EnvironmentHeader& environment,
                                         const std::string& name) = 0;
  // By id over the whole list first, then by name.
  virtual errors::Result<Found> FindNameID(const context::Context& ctx,
                                           const EnvironmentHeader& environment,
                                           const std::string& text) = 0;
  // The name recorded for the working directory; "" for none.
  virtual errors::Result<std::string> GetCurrentDirStackName() = 0;
  // The recorded stack, or nothing when the environment lacks it.
  virtual errors::Result<Found> GetCurrent(const context::Context& ctx,
                                           const EnvironmentHeader& environment) = 0;
  // Records the name for the working directory and saves the file.
  virtual errors::Error Establish(const std::string& name) = 0;

  // S names a stack by id or name ("stack <S> not found" otherwise); an
  // empty S: RequireCurrentUI.
  virtual errors::Result<Resolved> FindNameIDOrRequireCurrentUI(const context::Context& ctx,
                                                                const std::string& environment,
                                                                const std::string& stack) = 0;
  // The directory's stack; EstablishUI when there is none.
  virtual errors::Result<Resolved> RequireCurrentUI(const context::Context& ctx,
                                                    const std::string& environment) = 0;
  // A stack picked (or created) and recorded for the directory.
  virtual errors::Result<Resolved> EstablishUI(const context::Context& ctx,
                                               const std::string& environment) = 0;
  // A stack chosen from the list, or "app" created when there is none.
  virtual errors::Result<StackHeader> PickUI(const context::Context& ctx,
                                             const std::string& environment) = 0;
  // Records the stack of that name (by name only; "stack <name> not found"
  // otherwise), or one picked for an empty name.
  virtual errors::Result<StackHeader> SwitchUI(const context::Context& ctx,
                                               const std::string& environment,
                                               const std::string& suggested_name) = 0;
  // Creates the stack (buildpack formula when none is chosen) and records
  // it for the directory; a conflict or an invalid value as the server's
  // message.
  virtual errors::Result<StackHeader> CreateUI(const context::Context& ctx,
                                               const std::string& environment,
                                               const std::string& name, Formula formula) = 0;

  // Sends the changes; the server's typed errors pass unchanged.
  virtual errors::Error UpdateUI(const context::Context& ctx, const std::string& environment,
                                 const std::string& stack,
                                 const ostrel::models::StackChanges& changes) = 0;
  // UpdateUI with the release command alone (an empty list is sent as []);
  // a conflict is an ostrelcommons::Refusal with the server's message.
  virtual errors::Error SetReleaseCommandUI(const context::Context& ctx,
                                            const std::string& environment,
                                            const std::string& stack,
                                            const std::vector<std::string>& command) = 0;
  // Buildpack edits; the updated stack.
  virtual errors::Result<StackHeader> InsertBuildpack(const context::Context& ctx,
                                                      const std::string& environment,
                                                      const std::string& stack, int64_t index,
                                                      const std::string& reference) = 0;
  virtual errors::Result<StackHeader> RemoveBuildpack(const context::Context& ctx,
                                                      const std::string& environment,
                                                      const std::string& stack,
                                                      const std::string& reference) = 0;
  virtual errors::Result<StackHeader> SetBuildpacksBuilder(const context::Context& ctx,
                                                           const std::string& environment,
                                                           const std::string& stack,
                                                           const std::string& builder) = 0;
  // The same, then the new settings on standard output. A conflict becomes
  // the server's message; for the builder, a conflict or an invalid value
  // is an ostrelcommons::Refusal with it.
  virtual errors::Error InsertBuildpackUI(const context::Context& ctx,
                                          const std::string& environment, const std::string& stack,
                                          int64_t index, const std::string& reference) = 0;
  virtual errors::Error RemoveBuildpackUI(const context::Context& ctx,
                                          const std::string& environment, const std::string& stack,
                                          const std::string& reference) = 0;
  virtual errors::Error SetBuildpacksBuilderUI(const context::Context& ctx,
                                               const std::string& environment,
                                               const std::string& stack,
                                               const std::string& builder) = 0;

  // One line per stack.
  virtual errors::Error ListUI(const context::Context& ctx, const std::string& environment,
                               bool show_identifiers) = 0;
  virtual errors::Result<StackHeader> RestartUI(const context::Context& ctx,
                                                const std::string& environment,
                                                const std::string& stack) = 0;
  virtual errors::Error DeleteUI(const context::Context& ctx, const std::string& environment,
                                 bool force, const std::string& stack) = 0;
  virtual errors::Error InfoUI(const context::Context& ctx, const std::string& environment,
                               const std::string& stack) = 0;

  // Configuration variables: one request per call, the tags on every change.
  virtual errors::Error SetConfigVarsCoreUI(const context::Context& ctx,
                                            const std::string& environment,
                                            const std::string& stack,
                                            const ConfigVarChanges& changes,
                                            const std::vector<std::string>& tags) = 0;
  virtual errors::Error SetConfigVarsUI(const context::Context& ctx, const std::string& environment,
                                        const std::string& stack, const ConfigVarChanges& changes,
                                        const std::vector<std::string>& tags) = 0;
  virtual errors::Error SetConfigVarUI(const context::Context& ctx, const std::string& environment,
                                       const std::string& stack, const std::string& name,
                                       const std::string& value,
                                       const std::vector<std::string>& tags) = 0;
  // Every name in one request; one line per name.
  virtual errors::Error UnsetConfigVarsUI(const context::Context& ctx,
                                          const std::string& environment, const std::string& stack,
                                          const std::vector<std::string>& names,
                                          const std::vector<std::string>& tags) = 0;
  virtual errors::Result<ostrel::models::TaggedConfigVars> ShowConfigVarsUI(
      const context::Context& ctx, const std::string& environment, const std::string& stack) = 0;
};

}  // namespace stacks

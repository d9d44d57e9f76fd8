// The stacks manager over the API: the class behind stacks::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buildpacks/mutator.h"
#include "pkg/config/workspace.h"
#include "pkg/environments/environments.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "pkg/stacks/stacks.h"
#include "platform/iostreams/iostreams.h"

namespace stacks {

// Implements Manager with one API handle, one cache of stack lists and the shared workspace
// record. Public methods take environment and stack as the user's texts and resolve them through
// envs_ and the finders, while the plain lookups take an environment that is already resolved.
// Methods with UI in their name may prompt or print through io_. The class holds no lock, so calls
// that read or change cache_ or the workspace must not overlap. Code that adds a stack on the
// server must call invalidateCache afterwards, as Create does.
class Stacks : public Manager {
 public:
  // new_id may be left out, as New does. Passing a source decides the ids that Create sends for
  // new stacks.
  Stacks(iostreams::IOStreams& io, ostrelcommons::Api api,
         std::shared_ptr<environments::Manager> envs,
         std::shared_ptr<config::WorkspaceConfig> workspace, ostrelcommons::IDSource new_id = {});

  // The first call for an environment asks the server and later ones answer from cache_, so stacks
  // changed elsewhere in the meantime do not show up until the cache is cleared.
  errors::Result<Headers> List(const context::Context& ctx,
                               const EnvironmentHeader& environment) override;
  errors::Result<Found> FindID(const context::Context& ctx, const EnvironmentHeader& environment,
                               const std::string& id) override;
  // Matches names only, so a text that happens to be another stack's id is not found. GetCurrent
  // and SwitchUI rely on this, as the workspace records names.
  errors::Result<Found> FindName(const context::Context& ctx, const EnvironmentHeader& environment,
                                 const std::string& name) override;
  errors::Result<Found> FindNameID(const context::Context& ctx,
                                   const EnvironmentHeader& environment,
                                   const std::string& text) override;
  // An empty result is a success and means that nothing is recorded; an error means that the
  // directory's path could not be worked out.
  errors::Result<std::string> GetCurrentDirStackName() override;
  errors::Result<Found> GetCurrent(const context::Context& ctx,
                                   const EnvironmentHeader& environment) override;
  // Does not check that the name belongs to a stack, so callers pass a name taken from a header
  // they found or created.
  errors::Error Establish(const std::string& name) override;

  // Prompts for a stack only when the stack text is empty. A text that matches nothing ends in an
  // error and leaves the workspace record as it was.
  errors::Result<Resolved> FindNameIDOrRequireCurrentUI(const context::Context& ctx,
                                                        const std::string& environment,
                                                        const std::string& stack) override;
  // Returns a recorded stack without prompting for one or saving. Only when the lookup finds
  // nothing does it go on to EstablishUI, which changes the record.
  errors::Result<Resolved> RequireCurrentUI(const context::Context& ctx,
                                            const std::string& environment) override;
  errors::Result<Resolved> EstablishUI(const context::Context& ctx,
                                       const std::string& environment) override;
  // Leaves recording a picked stack to the caller: EstablishUI and SwitchUI both call Establish on
  // the result. Only the path that creates a stack records it by itself.
  errors::Result<StackHeader> PickUI(const context::Context& ctx,
                                     const std::string& environment) override;
  // Unlike RequireCurrentUI, an empty name leads to the picker even when the directory already has
  // a stack.
  errors::Result<StackHeader> SwitchUI(const context::Context& ctx, const std::string& environment,
                                       const std::string& suggested_name) override;
  errors::Result<StackHeader> CreateUI(const context::Context& ctx, const std::string& environment,
                                       const std::string& name, Formula formula) override;

  errors::Error UpdateUI(const context::Context& ctx, const std::string& environment,
                         const std::string& stack,
                         const ostrel::models::StackChanges& changes) override;
  errors::Error SetReleaseCommandUI(const context::Context& ctx, const std::string& environment,
                                    const std::string& stack,
                                    const std::vector<std::string>& command) override;
  // The three edits without UI in their name hand back the updated header. Their UI forms return
  // only an error, since the new settings go to standard output.
  errors::Result<StackHeader> InsertBuildpack(const context::Context& ctx,
                                              const std::string& environment,
                                              const std::string& stack, int64_t index,
                                              const std::string& reference) override;
  errors::Result<StackHeader> RemoveBuildpack(const context::Context& ctx,
                                              const std::string& environment,
                                              const std::string& stack,
                                              const std::string& reference) override;
  errors::Result<StackHeader> SetBuildpacksBuilder(const context::Context& ctx,
                                                   const std::string& environment,
                                                   const std::string& stack,
                                                   const std::string& builder) override;
  errors::Error InsertBuildpackUI(const context::Context& ctx, const std::string& environment,
                                  const std::string& stack, int64_t index,
                                  const std::string& reference) override;
  errors::Error RemoveBuildpackUI(const context::Context& ctx, const std::string& environment,
                                  const std::string& stack, const std::string& reference) override;
  errors::Error SetBuildpacksBuilderUI(const context::Context& ctx, const std::string& environment,
                                       const std::string& stack,
                                       const std::string& builder) override;

  errors::Error ListUI(const context::Context& ctx, const std::string& environment,
                       bool show_identifiers) override;
  errors::Result<StackHeader> RestartUI(const context::Context& ctx, const std::string& environment,
                                        const std::string& stack) override;
  errors::Error DeleteUI(const context::Context& ctx, const std::string& environment, bool force,
                         const std::string& stack) override;
  errors::Error InfoUI(const context::Context& ctx, const std::string& environment,
                       const std::string& stack) override;

  // An entry without a value unsets its variable, while an empty string is still a value: {"A":
  // "1", "B": nullopt, "C": ""} sets A, unsets B and makes C empty. Being a map, it holds one
  // change per name.
  errors::Error SetConfigVarsCoreUI(const context::Context& ctx, const std::string& environment,
                                    const std::string& stack, const ConfigVarChanges& changes,
                                    const std::vector<std::string>& tags) override;
  errors::Error SetConfigVarsUI(const context::Context& ctx, const std::string& environment,
                                const std::string& stack, const ConfigVarChanges& changes,
                                const std::vector<std::string>& tags) override;
  // The value is a plain string, so this form can set a variable to empty text but cannot ask for
  // it to be unset; UnsetConfigVarsUI does that.
  errors::Error SetConfigVarUI(const context::Context& ctx, const std::string& environment,
                               const std::string& stack, const std::string& name,
                               const std::string& value,
                               const std::vector<std::string>& tags) override;
  errors::Error UnsetConfigVarsUI(const context::Context& ctx, const std::string& environment,
                                  const std::string& stack, const std::vector<std::string>& names,
                                  const std::vector<std::string>& tags) override;
  errors::Result<ostrel::models::TaggedConfigVars> ShowConfigVarsUI(
      const context::Context& ctx, const std::string& environment,
      const std::string& stack) override;

 private:
  // CreateUI with a conflict passed up typed: the picker creates through it.
  errors::Result<StackHeader> Create(const context::Context& ctx, const std::string& environment,
                                     const std::string& name, Formula formula);
  // Every environment's list is fetched again on next use.
  void invalidateCache() { cache_.clear(); }
  // A formula the server took, into the cached header as well.
  void RememberFormula(const Resolved& at, const std::optional<ostrel::models::Formula>& formula);
  // The edit road: the resolved stack's buildpack settings edited, then sent.
  errors::Result<StackHeader> mutateBuildpacks(
      const context::Context& ctx, const std::string& environment, const std::string& stack,
      const std::function<errors::Error(buildpacks::Mutator&)>& edit);
  // settings may hold no value, so a stack without buildpack settings can be passed as it is.
  void printNewBuildpacksState(const std::string& description,
                               const std::optional<ostrel::models::FormulaBuildpacks>& settings);
  void printBuildpacksConfig(const std::optional<ostrel::models::FormulaBuildpacks>& settings);

  // Held by reference and not owned, so the streams must outlive the manager.
  iostreams::IOStreams& io_;
  // Begin is called on it for each operation that reaches the server, and yields both the service
  // and the auth that go with the request.
  ostrelcommons::Api api_;
  std::shared_ptr<environments::Manager> envs_;
  // Shared with whoever else holds the pointer, so a name set by Establish is visible to them at
  // once, before and apart from the saved file.
  std::shared_ptr<config::WorkspaceConfig> workspace_;
  // Environment id to its stacks, in the server's order.
  std::map<std::string, Headers> cache_;
  // Called once per Create, before the request is built. If it fails, no stack is created.
  ostrelcommons::IDSource new_id_;
};

// The manager over the process's streams, sign-in state and workspace.
std::shared_ptr<Stacks> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                            std::shared_ptr<environments::Manager> envs,
                            std::shared_ptr<config::WorkspaceConfig> workspace);

}  // namespace stacks

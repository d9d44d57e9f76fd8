// Environments: the user's environment list, read once per command and
// kept, lookups by id or name, the current environment (the workspace
// file's "environment" name), its picker whose first entry creates one,
// and the administration of environments, members and invitations.
//
// Lookups hand out copies, so a record stays valid after the cache is
// forgotten. A non-empty text that names no environment is an error,
// never the current environment instead.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/environments.h"
#include "pkg/config/workspace.h"
#include "pkg/datacenters/datacenters.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/iostreams/iostreams.h"

namespace environments {

using ostrel::models::EnvironmentHeader;
using ostrel::models::EnvironmentMember;
using Found = std::optional<EnvironmentHeader>;

// The names in list order.
std::vector<std::string> Names(const std::vector<EnvironmentHeader>& headers);
// The first header with exactly that name.
Found FindHeader(const std::vector<EnvironmentHeader>& headers, const std::string& name);

// What the commands and the other managers call; tests put a fake in its
// place.
class Manager {
 public:
  virtual ~Manager() = default;

  // Resolution.
  virtual errors::Result<std::vector<EnvironmentHeader>> List(const context::Context& ctx) = 0;
  virtual errors::Result<Found> FindName(const context::Context& ctx, const std::string& name) = 0;
  virtual errors::Result<Found> FindID(const context::Context& ctx, const std::string& id) = 0;
  virtual errors::Result<Found> FindNameID(const context::Context& ctx,
                                           const std::string& name) = 0;
  // An empty text: the current environment, or none; any other: as
  // RequireNameIDUI, without ever asking.
  virtual errors::Result<Found> FindNameIDCurrent(const context::Context& ctx,
                                                  const std::string& name) = 0;
  virtual errors::Result<Found> GetCurrent(const context::Context& ctx) = 0;
  // "environment <name> not found" when nothing matches.
  virtual errors::Result<EnvironmentHeader> RequireNameIDUI(const context::Context& ctx,
                                                            const std::string& name) = 0;
  // The current environment; the picker when there is none.
  virtual errors::Result<EnvironmentHeader> RequireCurrentUI(const context::Context& ctx) = 0;
  // An empty text: as RequireCurrentUI; any other: as RequireNameIDUI.
  virtual errors::Result<EnvironmentHeader> FindNameIDOrRequireCurrentUI(
      const context::Context& ctx, const std::string& name) = 0;
  // Makes the environment the text names (by id or name) current, or the
  // picked one for an empty text, and saves the workspace file. A text that
  // names none is "environment <text> not found"; nothing changes.
  virtual errors::Result<EnvironmentHeader> SwitchUI(const context::Context& ctx,
                                                     const std::string& suggested_name) = 0;
  // "[New environment]" (creation) or one of the list.
  virtual errors::Result<EnvironmentHeader> PickUI(const context::Context& ctx) = 0;

  // Administration.
  virtual errors::Error ListUI(const context::Context& ctx) = 0;
  virtual errors::Result<EnvironmentHeader> CreateUI(const context::Context& ctx,
                                                     const std::string& name,
                                                     const std::string& rack_name) = 0;
  virtual errors::Result<EnvironmentHeader> UpdateUI(
      const context::Context& ctx, const std::string& name,
      const std::optional<std::string>& rack_name, const std::optional<std::string>& new_name) = 0;
  virtual errors::Error DeleteUI(const context::Context& ctx, bool force,
                                 const std::string& name) = 0;
  virtual errors::Error InfoUI(const context::Context& ctx, const std::string& environment) = 0;
  virtual errors::Result<std::vector<EnvironmentMember>> ListMembers(
      const context::Context& ctx, const std::string& environment) = 0;
  virtual errors::Error ListMembersUI(const context::Context& ctx,
                                      const std::string& environment) = 0;
  virtual errors::Result<EnvironmentMember> Invite(const context::Context& ctx,
                                                   const std::string& environment,
                                                   const std::string& email) = 0;
  virtual errors::Result<EnvironmentMember> InviteUI(const context::Context& ctx,
                                                     const std::string& environment,
                                                     const std::string& email) = 0;
};

class Environments : public Manager {
 public:
  using ClientFactory = ostrelcommons::ClientFactory;
  // The id of a new environment; uuid::NewV4 unless a test replaces it.
  using IDSource = std::function<errors::Result<std::string>()>;
  // A name to suggest; nimbrel::uses::EnvironmentName unless a test
  // replaces it.
  using NameSource = std::function<std::string()>;

  struct Options {
    IDSource new_id;
    NameSource suggest_name;
  };

  // The racks manager is used by creation only (its picker).
  Environments(iostreams::IOStreams& io, std::shared_ptr<identity::Identities> ids,
               std::shared_ptr<config::WorkspaceConfig> workspace,
               std::shared_ptr<datacenters::Manager> datacenters, ClientFactory new_client,
               Options options = {});

  errors::Result<std::vector<EnvironmentHeader>> List(const context::Context& ctx) override;
  errors::Result<Found> FindName(const context::Context& ctx, const std::string& name) override;
  errors::Result<Found> FindID(const context::Context& ctx, const std::string& id) override;
  errors::Result<Found> FindNameID(const context::Context& ctx, const std::string& name) override;
  errors::Result<Found> FindNameIDCurrent(const context::Context& ctx,
                                          const std::string& name) override;
  errors::Result<Found> GetCurrent(const context::Context& ctx) override;
  errors::Result<EnvironmentHeader> RequireNameIDUI(const context::Context& ctx,
                                                    const std::string& name) override;
  errors::Result<EnvironmentHeader> RequireCurrentUI(const context::Context& ctx) override;
  errors::Result<EnvironmentHeader> FindNameIDOrRequireCurrentUI(const context::Context& ctx,
                                                                 const std::string& name) override;
  errors::Result<EnvironmentHeader> SwitchUI(const context::Context& ctx,
                                             const std::string& suggested_name) override;
  errors::Result<EnvironmentHeader> PickUI(const context::Context& ctx) override;

  errors::Error ListUI(const context::Context& ctx) override;
  errors::Result<EnvironmentHeader> CreateUI(const context::Context& ctx, const std::string& name,
                                             const std::string& rack_name) override;
  errors::Result<EnvironmentHeader> UpdateUI(const context::Context& ctx, const std::string& name,
                                             const std::optional<std::string>& rack_name,
                                             const std::optional<std::string>& new_name) override;
  errors::Error DeleteUI(const context::Context& ctx, bool force, const std::string& name) override;
  errors::Error InfoUI(const context::Context& ctx, const std::string& environment) override;
  errors::Result<std::vector<EnvironmentMember>> ListMembers(
      const context::Context& ctx, const std::string& environment) override;
  errors::Error ListMembersUI(const context::Context& ctx, const std::string& environment) override;
  errors::Result<EnvironmentMember> Invite(const context::Context& ctx,
                                           const std::string& environment,
                                           const std::string& email) override;
  errors::Result<EnvironmentMember> InviteUI(const context::Context& ctx,
                                             const std::string& environment,
                                             const std::string& email) override;

  // Forgets the list; the next lookup asks the server again.
  void InvalidateCache() { cache_.reset(); }

 private:
  using EnvironmentList = std::shared_ptr<const std::vector<EnvironmentHeader>>;
  // The cached list, loaded first when absent.
  errors::Result<EnvironmentList> Load(const context::Context& ctx);
  // The name asked for and confirmed by its address.
  errors::Result<std::string> AskName();
  // Makes the environment current and saves the workspace file.
  errors::Error MakeCurrent(const std::string& name);

  iostreams::IOStreams& io_;
  ostrelcommons::Api api_;
  std::shared_ptr<config::WorkspaceConfig> workspace_;
  std::shared_ptr<datacenters::Manager> datacenters_;
  // Absent until the first load; a loaded empty list is a list.
  EnvironmentList cache_;
  Options options_;
};

// The manager over the process's streams, sign-in state and workspace.
std::shared_ptr<Environments> New(iostreams::IOStreams& io,
                                  std::shared_ptr<identity::Identities> ids,
                                  std::shared_ptr<config::WorkspaceConfig> workspace,
                                  std::shared_ptr<datacenters::Manager> datacenters,
                                  Environments::ClientFactory new_client);

}  // namespace environments

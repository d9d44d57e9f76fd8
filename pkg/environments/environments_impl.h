// The environments manager over the API: the class behind environments::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/config/workspace.h"
#include "pkg/datacenters/datacenters.h"
#include "pkg/environments/environments.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "platform/iostreams/iostreams.h"

namespace environments {

class Environments : public Manager {
 public:
  // A name to suggest; nimbrel::uses::EnvironmentName unless a test
  // replaces it.
  using NameSource = std::function<std::string()>;

  struct Options {
    ostrelcommons::IDSource new_id;
    NameSource suggest_name;
  };

  // The racks manager is used by creation only (its picker).
  Environments(iostreams::IOStreams& io, ostrelcommons::Api api,
               std::shared_ptr<config::WorkspaceConfig> workspace,
               std::shared_ptr<datacenters::Manager> datacenters, Options options = {});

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
std::shared_ptr<Environments> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                                  std::shared_ptr<config::WorkspaceConfig> workspace,
                                  std::shared_ptr<datacenters::Manager> datacenters);

}  // namespace environments

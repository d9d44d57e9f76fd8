// Environments: the user's environment list, read once per command and
// kept, lookups by id or name, the current environment (the workspace
// file's "environment" name), its picker whose first entry creates one,
// and the administration of environments, members and invitations.
//
// Lookups hand out copies, so a record stays valid after the cache is
// forgotten. A non-empty text that names no environment is an error,
// never the current environment instead.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/environments.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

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

}  // namespace environments

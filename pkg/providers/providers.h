// Provider accounts: the user's cloud accounts with the credentials the
// platform provisions racks with, listed, looked up and created (with the
// credentials asked for on the terminal), and the regions and sizes an
// account offers, with their pickers.
//
// Accounts live on the server; nothing is cached, every lookup lists them
// anew and hands out copies. Credentials are sent only in the creation
// request's body and are never printed, kept or logged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/datacenters.h"
#include "pkg/providers/descriptions.h"
#include "pkg/providers/vendors.h"
#include "pkg/statusprint/statusprint.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

namespace providers {

using ostrel::models::ProviderAccountHeader;
using Accounts = std::vector<ProviderAccountHeader>;

// The first account with exactly that id.
std::optional<ProviderAccountHeader> FindID(const Accounts& accounts, const std::string& id);
// The names in list order.
std::vector<std::string> Names(const Accounts& accounts);

// What the commands, and the groups that pick an account, call; tests put
// a fake in its place.
class Manager {
 public:
  virtual ~Manager() = default;

  // In the order the server sent them.
  virtual errors::Result<Accounts> List(const context::Context& ctx) = 0;
  // The created account; the server's refusal as its message.
  virtual errors::Result<ProviderAccountHeader> Create(const context::Context& ctx,
                                                       const std::string& name,
                                                       const std::string& token,
                                                       const std::string& access_key_id,
                                                       const std::string& secret_access_key,
                                                       const std::string& vendor_id) = 0;
  // Create, asking for the vendor and the required credentials not given.
  virtual errors::Result<ProviderAccountHeader> CreateUI(
      const context::Context& ctx, const std::string& name, const std::string& token,
      const std::string& access_key_id, const std::string& secret_access_key,
      const std::string& vendor_id, bool unmasked) = 0;
  // One line per account on standard output.
  virtual errors::Error ListUI(const context::Context& ctx, bool show_identifiers) = 0;
  // An account chosen from a list whose first entry creates a new one.
  virtual errors::Result<ProviderAccountHeader> PickUI(const context::Context& ctx) = 0;
  // Nothing, and no error, when no account matches.
  virtual errors::Result<std::optional<ProviderAccountHeader>> FindName(
      const context::Context& ctx, const std::string& name) = 0;
  virtual errors::Result<std::optional<ProviderAccountHeader>> FindID(const context::Context& ctx,
                                                                      const std::string& id) = 0;
  // "unable to find provider <name>" when none matches.
  virtual errors::Result<ProviderAccountHeader> RequireName(const context::Context& ctx,
                                                            const std::string& name) = 0;

  // In the order the server sent them.
  virtual errors::Result<ProviderAccountRegionDescriptions> ListRegions(
      const context::Context& ctx, const std::string& provider_id) = 0;
  virtual errors::Result<ProviderAccountSizeDescriptions> ListSizes(
      const context::Context& ctx, const ProviderAccountHeader& provider,
      const std::string& region) = 0;
  // Regions by name in descending order; an unusable one can be chosen too.
  virtual errors::Result<ProviderAccountRegionDescription> PickRegionUI(
      const context::Context& ctx, const std::string& provider_id) = 0;
  // Sizes from the cheapest; an unusable one can be chosen too.
  virtual errors::Result<ProviderAccountSizeDescription> PickSizeUI(
      const context::Context& ctx, const ProviderAccountHeader& provider,
      const std::string& region) = 0;
};

}  // namespace providers

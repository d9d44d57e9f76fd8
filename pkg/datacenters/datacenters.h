// Racks (datacenters in the API): the user's rack list, read once per
// command and kept, lookups by id or name, the picker whose first entry
// creates a rack, the listing, creation with its status wait, deletion,
// upgrade, resize and the debugging kit.
//
// Lookups hand out copies and the list is shared, so a record stays valid
// after creation drops the cache.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/datacenters.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

namespace datacenters {

using ostrel::models::DatacenterHeader;
using RackList = std::shared_ptr<const std::vector<DatacenterHeader>>;

// The names in list order.
std::vector<std::string> Names(const std::vector<DatacenterHeader>& racks);

// What the commands, and environment creation, call; tests put a fake in
// its place.
class Manager {
 public:
  virtual ~Manager() = default;

  // The cached list, or the server's (then cached) in its order.
  virtual errors::Result<RackList> List(const context::Context& ctx, bool include_metrics) = 0;
  // Nothing, and no error, when no rack matches.
  virtual errors::Result<std::optional<DatacenterHeader>> FindName(const context::Context& ctx,
                                                                   const std::string& name) = 0;
  virtual errors::Result<std::optional<DatacenterHeader>> FindID(const context::Context& ctx,
                                                                 const std::string& id) = 0;
  // By id first, then by name.
  virtual errors::Result<std::optional<DatacenterHeader>> FindNameID(
      const context::Context& ctx, const std::string& id_or_name) = 0;
  // A rack chosen from a list whose first entry creates one (and waits
  // until it is ready).
  virtual errors::Result<DatacenterHeader> PickUI(const context::Context& ctx) = 0;
  virtual errors::Error ListUI(const context::Context& ctx, bool show_ids,
                               bool include_metrics) = 0;
  // Each empty text is asked for; returns once the rack is READY.
  virtual errors::Result<DatacenterHeader> CreateUI(const context::Context& ctx,
                                                    const std::string& name,
                                                    const std::string& provider_account_name,
                                                    const std::string& region,
                                                    const std::string& size) = 0;
  // An empty name opens the picker.
  virtual errors::Error DeleteUI(const context::Context& ctx, bool force,
                                 const std::string& name) = 0;
  // runtime_version "recommended" sends the rack's recommended version.
  virtual errors::Error UpgradeUI(const context::Context& ctx, const std::string& name,
                                  const std::string& runtime_version) = 0;
  // An empty size name opens the size picker.
  virtual errors::Error ResizeUI(const context::Context& ctx, const std::string& name,
                                 const std::string& size_name) = 0;
  // Writes the kit under corvalen-debugging in the working directory.
  virtual errors::Error DebugUI(const context::Context& ctx, const std::string& id_or_name) = 0;
};

}  // namespace datacenters

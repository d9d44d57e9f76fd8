// Watchers: people outside an environment's members who are told of its
// events through a link "<transport>:<recipient>" (mailto:ops@example.com).
// They always belong to the current environment. Nothing is cached: every
// operation lists anew and hands out copies.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/environments.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

namespace watchers {

using ostrel::models::WatcherHeader;

struct Link {
  std::string transport;
  std::string destination;
};

// Split at the first ":"; either side may be empty and the destination may
// hold more colons. A link without a colon is an error showing the form.
errors::Result<Link> parseLink(const std::string& link);
// The first watcher named exactly so; an empty name names none.
std::optional<WatcherHeader> findByName(const std::vector<WatcherHeader>& list,
                                        const std::string& name);

// What the commands call; tests put a fake in its place.
class Manager {
 public:
  virtual ~Manager() = default;

  // The created watcher; the server's refusal as its message.
  virtual errors::Result<WatcherHeader> CreateUI(const context::Context& ctx,
                                                 const std::string& name,
                                                 const std::string& link) = 0;
  // In the order the server sent them.
  virtual errors::Result<std::vector<WatcherHeader>> List(const context::Context& ctx) = 0;
  // A table of names and links on standard output.
  virtual errors::Error ListUI(const context::Context& ctx) = 0;
  // Removes the first watcher of that name, without a question.
  virtual errors::Error DeleteUI(const context::Context& ctx, const std::string& name) = 0;
};

}  // namespace watchers

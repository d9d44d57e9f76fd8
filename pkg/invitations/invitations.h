// Invitations: the answer to an invitation to collaborate in an
// environment, addressed by the environment's name as the invitation gave
// it (no lookup in the user's own list, which does not hold it yet).
#pragma once

#include <string>

#include "ostrel/models/environments.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

namespace invitations {

using ostrel::models::EnvironmentMember;

// What the commands call; tests put a fake in its place.
class Manager {
 public:
  virtual ~Manager() = default;
  // The member record of the reply; a refusal of the server (422) as its
  // message.
  virtual errors::Result<EnvironmentMember> Reply(const context::Context& ctx,
                                                  const std::string& environment_name,
                                                  bool accept) = 0;
  // Reply, then "Invite accepted" or "Invite rejected" (no line end).
  virtual errors::Result<EnvironmentMember> ReplyUI(const context::Context& ctx,
                                                    const std::string& environment_name,
                                                    bool accept) = 0;
};

}  // namespace invitations

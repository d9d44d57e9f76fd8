// The invitations manager over the API: the class behind invitations::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <memory>
#include <string>

#include "pkg/identity/identities.h"
#include "pkg/invitations/invitations.h"
#include "pkg/ostrelcommons/api.h"
#include "platform/iostreams/iostreams.h"

namespace invitations {

class Invitations : public Manager {
 public:
  Invitations(iostreams::IOStreams& io, ostrelcommons::Api api);

  errors::Result<EnvironmentMember> Reply(const context::Context& ctx,
                                          const std::string& environment_name,
                                          bool accept) override;
  errors::Result<EnvironmentMember> ReplyUI(const context::Context& ctx,
                                            const std::string& environment_name,
                                            bool accept) override;

 private:
  iostreams::IOStreams& io_;
  ostrelcommons::Api api_;
};

// The manager of the process.
std::shared_ptr<Invitations> New(iostreams::IOStreams& io, ostrelcommons::Api api);

}  // namespace invitations

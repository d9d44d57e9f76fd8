// The watchers manager over the API: the class behind watchers::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pkg/environments/environments.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "pkg/watchers/watchers.h"
#include "platform/iostreams/iostreams.h"

namespace watchers {

class Watchers : public Manager {
 public:
  Watchers(iostreams::IOStreams& io, ostrelcommons::Api api,
           std::shared_ptr<environments::Manager> envs, ostrelcommons::IDSource new_id = {});

  errors::Result<WatcherHeader> CreateUI(const context::Context& ctx, const std::string& name,
                                         const std::string& link) override;
  errors::Result<std::vector<WatcherHeader>> List(const context::Context& ctx) override;
  errors::Error ListUI(const context::Context& ctx) override;
  errors::Error DeleteUI(const context::Context& ctx, const std::string& name) override;

 private:
  iostreams::IOStreams& io_;
  ostrelcommons::Api api_;
  std::shared_ptr<environments::Manager> envs_;
  ostrelcommons::IDSource new_id_;
};

// The manager of the process.
std::shared_ptr<Watchers> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                              std::shared_ptr<environments::Manager> envs);

}  // namespace watchers

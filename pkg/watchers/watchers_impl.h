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
  using ClientFactory = ostrelcommons::ClientFactory;
  // The id of a new watcher; uuid::NewV4 unless a test replaces it.
  using IDSource = std::function<errors::Result<std::string>()>;

  Watchers(iostreams::IOStreams& io, std::shared_ptr<identity::Identities> ids,
           std::shared_ptr<environments::Manager> envs, ClientFactory new_client,
           IDSource new_id = {});

  errors::Result<WatcherHeader> CreateUI(const context::Context& ctx, const std::string& name,
                                         const std::string& link) override;
  errors::Result<std::vector<WatcherHeader>> List(const context::Context& ctx) override;
  errors::Error ListUI(const context::Context& ctx) override;
  errors::Error DeleteUI(const context::Context& ctx, const std::string& name) override;

 private:
  iostreams::IOStreams& io_;
  ostrelcommons::Api api_;
  std::shared_ptr<environments::Manager> envs_;
  IDSource new_id_;
};

}  // namespace watchers

// The deployments manager over the API: the class behind deployments::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/deployments/deployments.h"
#include "pkg/deployments/directory.h"
#include "pkg/endpoints/endpoints.h"
#include "pkg/identity/identities.h"
#include "pkg/logs/logs.h"
#include "pkg/ostrelcommons/api.h"
#include "pkg/quickstart/quickstart.h"
#include "pkg/stacks/stacks.h"
#include "platform/http/http.h"
#include "platform/iostreams/iostreams.h"

namespace deployments {

// What the tests of the deployments manager may replace; the defaults
// are the program's.
struct DeploymentsOptions {
  ostrelcommons::IDSource new_id;
  // The working directory; os::Getwd when empty.
  std::function<errors::Result<std::string>()> working_dir;
  // The client of the storage requests; the default client when null.
  const http::Client* storage_client = nullptr;
  std::chrono::milliseconds status_poll{250};
  std::chrono::milliseconds show_poll{5000};
  std::function<std::chrono::system_clock::time_point()> now;
};

class Deployments : public Manager {
 public:
  using Options = DeploymentsOptions;

  Deployments(iostreams::IOStreams& io, ostrelcommons::Api api,
              std::shared_ptr<stacks::Manager> stacks,
              std::shared_ptr<endpoints::Manager> endpoints, std::shared_ptr<logs::Manager> logs,
              Options options = {});

  errors::Error DeployUI(const context::Context& ctx, const std::string& environment,
                         const std::string& stack, stacks::Formula formula) override;
  errors::Result<Found> RetrieveByIDOrVersion(const context::Context& ctx,
                                              const std::string& stack_id,
                                              const std::string& id_or_version) override;
  errors::Result<std::vector<DeploymentHeader>> List(const context::Context& ctx,
                                                     const stacks::EnvironmentHeader& environment,
                                                     const stacks::StackHeader& stack) override;
  errors::Error ListUI(const context::Context& ctx, const std::string& environment,
                       const std::string& stack, bool show_identifiers) override;
  errors::Result<std::string> RetrieveBuildLogs(const context::Context& ctx,
                                                const std::string& stack_id,
                                                const std::string& deployment_id) override;
  errors::Error ShowUI(const context::Context& ctx, const std::string& environment,
                       const std::string& stack, const std::string& id_or_version) override;

 private:
  // The analysed directory to deploy: the working directory's, or a
  // quickstart unpacked into it; confirmed where that is asked.
  errors::Result<Directory> Prepare(const context::Context& ctx);
  // Follows the environment's log stream for the deployment until ctx
  // ends; a failure is only logged.
  void FollowLogs(const context::Context& ctx, const stacks::EnvironmentHeader& environment,
                  std::optional<logs::DateTime> start_at, const std::string& deployment_id);
  const http::Client& StorageClient() const;
  std::chrono::system_clock::time_point Now() const;

  iostreams::IOStreams& io_;
  ostrelcommons::Api api_;
  std::shared_ptr<stacks::Manager> stacks_;
  std::shared_ptr<endpoints::Manager> endpoints_;
  // The services manager is not held: nothing here uses it.
  std::shared_ptr<logs::Manager> logs_;
  Options options_;
};

// The storage requests' checks, beside the upload: an address the road
// may use is http or https; an error names it without its query.
errors::Error CheckStorageURL(const std::string& url);
// A transport error of a storage request, its address without the query.
errors::Error Unsigned(const errors::Error& err);
// Holds the query of a handed-out storage address (its signature) as a
// secret, so that a storage server echoing the address shows it masked.
void HoldSignedQuery(const std::string& url);

std::shared_ptr<Deployments> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                                 std::shared_ptr<stacks::Manager> stacks,
                                 std::shared_ptr<endpoints::Manager> endpoints,
                                 std::shared_ptr<logs::Manager> logs);

}  // namespace deployments

// The certificates manager over the API: the class behind certificates::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/certificates/certificates.h"
#include "pkg/config/workspace.h"
#include "pkg/environments/environments.h"
#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "platform/iostreams/iostreams.h"

namespace certificates {

class Certificates : public Manager {
 public:
  // Now, for the expiry texts; the system clock unless a test replaces it.
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  Certificates(iostreams::IOStreams& io, ostrelcommons::Api api,
               std::shared_ptr<environments::Manager> envs,
               std::shared_ptr<config::WorkspaceConfig> workspace,
               ostrelcommons::IDSource new_id = {}, Clock now = {});

  errors::Result<CertificateHeader> CreateUI(const context::Context& ctx,
                                             const std::string& environment,
                                             const std::vector<std::string>& file_paths) override;
  errors::Result<CertificateHeader> RequestUI(const context::Context& ctx,
                                              const std::string& environment,
                                              const std::vector<std::string>& dns_names) override;
  errors::Result<std::vector<CertificateHeader>> List(const context::Context& ctx,
                                                      const std::string& environment) override;
  errors::Error ListUI(const context::Context& ctx, const std::string& environment) override;
  errors::Error DeleteUI(const context::Context& ctx, const std::string& environment, bool force,
                         const std::string& domain) override;
  errors::Result<std::optional<CertificateHeader>> findByDomain(const context::Context& ctx,
                                                                const std::string& environment,
                                                                const std::string& domain) override;

 private:
  // Sends the creation body in the resolved environment.
  errors::Result<CertificateHeader> Create(const context::Context& ctx,
                                           const std::string& environment,
                                           ostrel::models::NewEnvironmentCertificate body);

  iostreams::IOStreams& io_;
  ostrelcommons::Api api_;
  std::shared_ptr<environments::Manager> envs_;
  std::shared_ptr<config::WorkspaceConfig> workspace_;  // held; no operation reads it
  ostrelcommons::IDSource new_id_;
  Clock now_;
};

// The manager of the process.
std::shared_ptr<Certificates> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                                  std::shared_ptr<environments::Manager> envs,
                                  std::shared_ptr<config::WorkspaceConfig> workspace);

}  // namespace certificates

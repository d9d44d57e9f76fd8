// The logs manager over the API: the class behind logs::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pkg/environments/environments.h"
#include "pkg/logs/logs.h"
#include "pkg/ostrelcommons/api.h"
#include "platform/iostreams/iostreams.h"

namespace logs {

class Logs : public Manager {
 public:
  // The follow always uses the current environment: no workspace record.
  Logs(iostreams::IOStreams& io, ostrelcommons::Api api,
       std::shared_ptr<environments::Manager> environments);

  errors::Error StreamUI(const context::Context& ctx, std::optional<DateTime> start_at,
                         std::optional<std::string> deployment_id) override;
  errors::Error StreamEnvironmentUI(const context::Context& ctx,
                                    const ostrel::models::EnvironmentHeader& environment,
                                    std::optional<DateTime> start_at,
                                    std::optional<std::string> deployment_id) override;

 private:
  iostreams::IOStreams& io_;
  ostrelcommons::Api api_;  // the stream is a raw request
  std::shared_ptr<environments::Manager> environments_;
};

std::shared_ptr<Logs> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                          std::shared_ptr<environments::Manager> environments);

}  // namespace logs

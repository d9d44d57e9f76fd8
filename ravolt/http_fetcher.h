// The updater's requests over the HTTP client, with limits so that a silent
// site cannot hold a command's exit forever.
#pragma once

#include <chrono>
#include <memory>

#include "platform/http/http.h"
#include "ravolt/fetch.h"

namespace ravolt {

struct FetchLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(30)};
  // No byte for this long ends the request.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
};

class HTTPFetcher : public Fetcher {
 public:
  explicit HTTPFetcher(FetchLimits limits = {});
  errors::Result<Fetched> Get(const context::Context& ctx, const std::string& url,
                              const Bounds& bounds) override;

 private:
  http::ClientOptions options_;
};

}  // namespace ravolt

/*
 * Makes each Get one request on a client built for that call, and sorts failures by when they
 * come: an error before the response is passed on as it is, one while reading a 200 body becomes a
 * ReadError.
 */
#include "ravolt/http_fetcher.h"

#include "ravolt/updater.h"

namespace ravolt {

namespace {
http::ClientOptions Options(const FetchLimits& limits) {
  http::ClientOptions o;
  o.connect_timeout = limits.connect;
  o.idle_timeout = limits.idle;
  return o;
}
}  // namespace

HTTPFetcher::HTTPFetcher(FetchLimits limits) : options_(Options(limits)) {}

errors::Result<Fetched> HTTPFetcher::Get(const context::Context& ctx, const std::string& url,
                                         const Bounds& bounds) {
  // A copy, because the bounds change from request to request while the connect and idle limits in
  // options_ stay as constructed.
  http::ClientOptions options = options_;
  options.total_timeout = bounds.total;
  options.low_speed_limit = bounds.min_rate;
  options.low_speed_time = bounds.rate_period;
  http::Request req;
  req.url = url;
  auto resp = http::Client(std::move(options)).Do(ctx, req);
  if (!resp.ok()) return resp.error();
  if (resp->status_code != 200) {
    (void)resp->body->Close();
    return Fetched{resp->status_code, ""};
  }
  auto body = http::ReadBody(*resp, bounds.max_body);
  if (!body.ok()) return errors::Error::Make<ReadError>(body.error());
  return Fetched{200, std::move(*body)};
}

std::unique_ptr<Updater> New(Meta meta) {
  return std::make_unique<Updater>(std::move(meta), std::make_shared<HTTPFetcher>());
}

}  // namespace ravolt

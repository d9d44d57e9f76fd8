/*
 * Turns the client's time and rate options into deadlines and counters, then tests them on each
 * call to Check. Check returns an error for the first limit passed, in the order total time,
 * connect time, rate, idleness. Otherwise it shortens the caller's wait so that the next limit is
 * noticed in time.
 */
#include "platform/http/limits.h"

#include <fmt/core.h>

#include <algorithm>

namespace http::detail {

errors::Error FieldTooLargeError() { return errors::New("response header field over 64 KiB"); }

Limits::Limits(const ClientOptions& options, Clock::time_point now)
    : last_activity_(now),
      idle_(options.idle_timeout),
      low_speed_limit_(options.low_speed_limit),
      low_speed_time_(options.low_speed_time) {
  // A zero timeout leaves the deadline unset, which Check takes as no limit.
  if (options.total_timeout.count() > 0) deadline_ = now + options.total_timeout;
  if (options.connect_timeout.count() > 0) {
    connect_limit_ = options.connect_timeout;
    connect_deadline_ = now + options.connect_timeout;
  }
}

errors::Error Limits::Check(Clock::time_point now, const context::Context& ctx, long& timeout_ms) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  // The cast drops fractions, so one is added: 2.7 ms left gives 3, and the wait does not end just
  // before the limit. The minimum means timeout_ms must come in holding the caller's own longest
  // wait.
  auto wake_within = [&](Clock::duration left) {
    timeout_ms = std::min<long>(timeout_ms,
                                static_cast<long>(duration_cast<milliseconds>(left).count()) + 1);
  };
  if (deadline_) {
    if (now >= *deadline_) {
      return errors::Error::Make<LimitError>("request took longer than its time limit");
    }
    wake_within(*deadline_ - now);
  }
  if (connect_deadline_) {
    if (now >= *connect_deadline_) {
      return errors::Error::Make<LimitError>(
          fmt::format("no connection within {} ms", connect_limit_.count()));
    }
    wake_within(*connect_deadline_ - now);
  }
  if (low_speed_limit_ > 0 && low_speed_time_.count() > 0) {
    if (waited_ >= low_speed_time_) {
      auto ms = duration_cast<milliseconds>(waited_).count();
      // Multiplied out to avoid division: with a floor of 1000 bytes/s, 1500 bytes over 2000 ms
      // compare as 1,500,000 < 2,000,000 and fail.
      if (period_bytes_ * 1000 < static_cast<uint64_t>(low_speed_limit_) * ms) {
        return errors::Error::Make<LimitError>(
            fmt::format("transfer slower than {} bytes/s over {} ms", low_speed_limit_,
                        low_speed_time_.count()));
      }
      // A period that met the floor starts afresh, so an early burst cannot hide a later stall.
      waited_ = Clock::duration(0);
      period_bytes_ = 0;
    }
    wake_within(low_speed_time_ - waited_);
  }
  if (idle_.count() > 0) {
    auto quiet = now - last_activity_;
    if (quiet >= idle_) {
      return errors::Error::Make<LimitError>(
          fmt::format("no data received for {} ms", idle_.count()));
    }
    wake_within(idle_ - quiet);
  }
  // A deadline of the context is seen when it passes, woken or not.
  if (auto end = ctx.Deadline(); end && *end > now) wake_within(*end - now);
  return {};
}

}  // namespace http::detail

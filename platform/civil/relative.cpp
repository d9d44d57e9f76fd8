#include "platform/civil/relative.h"

#include <fmt/core.h>

namespace civil {

namespace {

constexpr int64_t kNano = 1000000000;
constexpr int64_t kDateFrom = 73 * 3600;  // seconds

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string Date(int64_t unix_seconds, int utc_offset_seconds) {
  using namespace std::chrono;
  const int64_t local_days = FloorDiv(unix_seconds + utc_offset_seconds, 86400);
  const year_month_day ymd{sys_days{days{local_days}}};
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

// The words for a span of at least one second and less than 73 hours.
std::string Words(int64_t span_ns) {
  struct Unit {
    int64_t ns;
    int64_t next;  // how many make the next unit; 0: no bound
    const char* one;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {kNano, 60, "about a second", "seconds"},
      {60 * kNano, 60, "about a minute", "minutes"},
      {3600 * kNano, 24, "about an hour", "hours"},
      {86400 * kNano, 0, "one day", "days"},
  };
  for (const Unit& u : kUnits) {
    const int64_t count = (span_ns + u.ns / 2) / u.ns;
    if (u.next != 0 && count >= u.next) continue;
    if (count == 1) return u.one;
    return fmt::format("{} {}", count, u.name);
  }
  return "";  // not reached: days have no bound
}

}  // namespace

std::string RelativeTime(int64_t unix_seconds, int64_t nanosecond, int utc_offset_seconds,
                         Clock::time_point now) {
  const int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const int64_t now_s = FloorDiv(now_ns, kNano);
  // The span from the moment to now, as seconds and nanoseconds, kept apart
  // so that far moments do not overflow.
  int64_t secs = now_s - unix_seconds;
  int64_t nanos = (now_ns - now_s * kNano) - nanosecond;
  const bool past = secs > 0 || (secs == 0 && nanos >= 0);
  if (!past) {
    secs = -secs;
    nanos = -nanos;
  }
  while (nanos < 0) {
    --secs;
    nanos += kNano;
  }
  while (nanos >= kNano) {
    ++secs;
    nanos -= kNano;
  }
  if (secs >= kDateFrom) return Date(unix_seconds, utc_offset_seconds);
  const int64_t span_ns = secs * kNano + nanos;
  const std::string words = span_ns < kNano ? "about a second" : Words(span_ns);
  return past ? words + " ago" : "in " + words;
}

}  // namespace civil

#include <time.h>

#include "platform/civil/civil.h"

namespace civil {

Time Local(Clock::time_point t) {
  using namespace std::chrono;
  // The offset is what the zone's local time at t reads minus its UTC time.
  __time64_t secs = Clock::to_time_t(floor<seconds>(t));
  struct tm local {};
  struct tm utc {};
  if (_localtime64_s(&local, &secs) != 0 || _gmtime64_s(&utc, &secs) != 0) return AtOffset(t, 0);
  utc.tm_isdst = 0;
  local.tm_isdst = 0;
  const __time64_t as_local = _mkgmtime64(&local);
  const __time64_t as_utc = _mkgmtime64(&utc);
  return AtOffset(t, static_cast<int>(as_local - as_utc));
}

}  // namespace civil

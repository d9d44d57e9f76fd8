/*
 * Finds the zone's offset at an instant with localtime_r and leaves the calendar split to
 * AtOffset.
 */
#include <time.h>

#include "platform/civil/civil.h"

namespace civil {

Time Local(Clock::time_point t) {
  using namespace std::chrono;
  time_t secs = Clock::to_time_t(floor<seconds>(t));
  struct tm tm {};
  localtime_r(&secs, &tm);
  return AtOffset(t, static_cast<int>(tm.tm_gmtoff));
}

}  // namespace civil

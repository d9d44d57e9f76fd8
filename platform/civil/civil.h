// Calendar time in the local zone (or at a fixed offset).
#pragma once

#include <chrono>
#include <cstdint>

namespace civil {

using Clock = std::chrono::system_clock;

struct Time {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int64_t nanosecond = 0;
  int utc_offset_seconds = 0;  // east of UTC is positive
};

// The local calendar time of t, with the zone's offset at that instant.
Time Local(Clock::time_point t);
// The calendar time of t at a fixed offset from UTC.
Time AtOffset(Clock::time_point t, int utc_offset_seconds);

// True when a and b fall on the same local calendar day.
bool SameLocalDay(Clock::time_point a, Clock::time_point b);

}  // namespace civil

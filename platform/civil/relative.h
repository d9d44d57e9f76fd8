// How far a moment lies from now, in words, as the listings show it:
// "about a minute ago", "in 2 hours", "3 days ago"; from 73 hours away on,
// in either direction, the moment's date instead ("2026-01-02").
#pragma once

#include <cstdint>
#include <string>

#include "platform/civil/civil.h"

namespace civil {

// The moment is given as the API records carry it: seconds since the Unix
// epoch, the nanoseconds beyond them, and the offset it was written in,
// so that dates far from the clock's range (year 1) still show. The date
// is the moment's own, at that offset.
//
// Below one second: "about a second". Otherwise the first of second,
// minute, hour and day whose count (the span over the unit, halves
// rounded up) is below 60, 60 and 24 (days unbounded); a count of one
// reads "about a second", "about a minute", "about an hour", "one day".
// " ago" follows a moment that is not in the future; "in " precedes one
// that is.
std::string RelativeTime(int64_t unix_seconds, int64_t nanosecond, int utc_offset_seconds,
                         Clock::time_point now);

}  // namespace civil

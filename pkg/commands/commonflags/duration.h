// Durations in words, limited to their two largest units that are not
// zero: "1 hour 2 minutes", "1 week 1 day", "-1 minute 30 seconds".
#pragma once

#include <string>

#include "platform/duration/duration.h"

namespace commonflags {

// Years of 365 days, weeks, days, hours, minutes, seconds, milliseconds and
// microseconds; below a microsecond nothing is shown ("" for 999ns); zero
// is "0 seconds".
std::string HumanDuration(duration::Duration d);

}  // namespace commonflags

// Durations as text: the compact form with unit letters ("1h2m3.5s",
// "300ms", "0s") used by duration flags, in both directions.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace duration {

using Duration = std::chrono::nanoseconds;

// Hours, minutes and seconds with unit letters; below one second the largest
// fitting unit of ms, µs and ns; "0s" for zero; a leading "-" when negative.
std::string Format(Duration d);

// An optional sign and one or more decimal numbers (a fraction allowed),
// each with a unit of ns, us, µs, ms, s, m or h: "1h30m", "1.5s", "-20s".
// "0" alone is zero. Anything else, and values beyond the range, fail.
errors::Result<Duration> Parse(std::string_view text);

}  // namespace duration

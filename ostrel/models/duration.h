// Durations of the API records: a signed 64-bit count of nanoseconds,
// carried as text. The text is duration::Format's and is read with
// duration::Parse (platform/duration); the records add the word fallback.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/duration/duration.h"
#include "platform/errors/result.h"

namespace ostrel::models {

using Duration = duration::Duration;

// Reads a duration as a reply carries it: the duration text (duration::Parse), or else the
// sum of every "<whole number> <unit word>" in the text, the unit words
// being those of nanoseconds up to weeks ("1 day 2 hours", "2 Weeks").
// Fails with "unable to parse <text> as duration" when neither reads it.
errors::Result<Duration> ReadDuration(std::string_view text);

}  // namespace ostrel::models

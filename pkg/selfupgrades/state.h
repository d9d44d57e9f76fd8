// The upgrade schedule's state file: when the last check completed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/civil/civil.h"
#include "platform/errors/result.h"

namespace selfupgrades {

struct ScheduleState {
  // Absent until a check has completed (the zero time).
  std::optional<civil::Time> LastChecked;
};

// {"last_checked":"<RFC 3339>"}, compact, no line end.
std::string EncodeState(const ScheduleState& state);
// Accepts any JSON object (and null); a missing or null "last_checked" is
// the zero time. Errors read "<path>: <reason>", the reason saying where in
// the file, never what it holds.
errors::Result<ScheduleState> DecodeState(std::string_view text, std::string_view path);

// True when both times, each written as year-month-day in its own zone,
// give the same text.
bool sameDay(const civil::Time& a, const civil::Time& b);

}  // namespace selfupgrades

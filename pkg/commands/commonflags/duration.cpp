/*
 * Turns a duration into words with at most its two largest non-zero units, such as "1 day 1 hour"
 * for 90061 seconds. Smaller units are cut off, not rounded.
 */
#include "pkg/commands/commonflags/duration.h"

#include <cstdint>
#include <sstream>
#include <vector>

namespace commonflags {

std::string HumanDuration(duration::Duration d) {
  const int64_t ns = d.count();
  if (ns == 0) return "0 seconds";
  std::string out;
  // Magnitude through unsigned arithmetic, so the smallest value stays whole.
  uint64_t u = static_cast<uint64_t>(ns);
  if (ns < 0) {
    out = "-";
    // Unsigned wrap-around gives the magnitude: for -5 it is 0 - (2^64 - 5) = 5.
    u = 0 - u;
  }
  uint64_t us = u / 1000;
  struct Unit {
    const char* name;
    uint64_t us;
  };
  static constexpr uint64_t kDay = 86400ULL * 1000000ULL;
  static constexpr Unit kUnits[] = {
      {"years", 365 * kDay},     {"weeks", 7 * kDay},      {"days", kDay},
      {"hours", 3600000000ULL},  {"minutes", 60000000ULL}, {"seconds", 1000000ULL},
      {"milliseconds", 1000ULL}, {"microseconds", 1ULL},
  };
  // Runs from the largest unit down, each taking its whole count and leaving the rest. Units with
  // a zero count are skipped, so 3605 seconds give "1 hour 5 seconds".
  for (const Unit& unit : kUnits) {
    uint64_t n = us / unit.us;
    us %= unit.us;
    if (n == 0) continue;
    std::string name = unit.name;
    if (n == 1) name.pop_back();
    out += std::to_string(n) + " " + name + " ";
  }
  // Two units: the first four words.
  std::istringstream words(out);
  // The minus sign is joined to the first number, so it takes up none of the four words.
  std::vector<std::string> kept;
  std::string w;
  while (kept.size() < 4 && words >> w) kept.push_back(w);
  std::string text;
  for (const auto& k : kept) text += (text.empty() ? "" : " ") + k;
  return text;
}

}  // namespace commonflags

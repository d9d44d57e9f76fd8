/*
 * Checks HumanDuration against a table of durations and exact texts, from zero to the most
 * negative count the type can hold.
 */
#include "pkg/commands/commonflags/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace std::chrono_literals;

TEST(HumanDurationTest, TwoLargestUnits) {
  // The minimum count is 106751 whole days: 292 years of 365 days leave 171 days, shown as 24
  // weeks. Negating that count directly would overflow.
  const struct {
    duration::Duration d;
    const char* text;
  } cases[] = {
      {0s, "0 seconds"},
      {1s, "1 second"},
      {90s, "1 minute 30 seconds"},
      {3723s, "1 hour 2 minutes"},
      {192h, "1 week 1 day"},
      {-90s, "-1 minute 30 seconds"},
      {999ns, ""},
      {1500ns, "1 microsecond"},
      {1h + 500ms, "1 hour 500 milliseconds"},
      {2 * 365 * 24h + 3 * 24h, "2 years 3 days"},
      {14 * 24h, "2 weeks"},
      {1ms + 1us, "1 millisecond 1 microsecond"},
      {duration::Duration(std::numeric_limits<int64_t>::min()), "-292 years 24 weeks"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commonflags::HumanDuration(c.d), c.text) << c.d.count();
  }
}

}  // namespace

#include "platform/civil/relative.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

constexpr int64_t kNowSeconds = 1797379200;  // 2026-12-16T00:00:00Z
const civil::Clock::time_point kNow{seconds(kNowSeconds)};

// The text of a moment `ago` before now (negative: in the future), at UTC.
std::string Ago(nanoseconds ago) {
  const int64_t ns = kNowSeconds * 1000000000 - ago.count();
  return civil::RelativeTime(ns / 1000000000, ns % 1000000000, 0, kNow);
}

TEST(RelativeTimeTest, WordsBelowSeventyThreeHoursAndTheDateFromThere) {
  const struct {
    nanoseconds ago;
    const char* want;
  } cases[] = {
      {seconds(0), "about a second ago"},
      {milliseconds(999), "about a second ago"},
      {seconds(1), "about a second ago"},
      {milliseconds(1500), "2 seconds ago"},  // halves go up
      {milliseconds(59400), "59 seconds ago"},
      {milliseconds(59600), "about a minute ago"},  // 60 seconds is a minute
      {seconds(90), "2 minutes ago"},
      {minutes(59), "59 minutes ago"},
      {minutes(90), "2 hours ago"},
      {minutes(23 * 60 + 29), "23 hours ago"},
      {hours(24), "one day ago"},
      {hours(36), "2 days ago"},
      {minutes(72 * 60 + 54), "3 days ago"},
      {hours(73) - nanoseconds(1), "3 days ago"},
      {hours(73), "2026-12-12"},
      {hours(24 * 400), "2025-11-11"},
      {hours(-2), "in 2 hours"},
      {milliseconds(-300), "in about a second"},
      {-minutes(1), "in about a minute"},
      {-hours(24), "in one day"},
      {-hours(73), "2026-12-19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Ago(c.ago), c.want);
  }
}

TEST(RelativeTimeTest, TheDateIsTheMomentsOwnAtItsOffset) {
  // 2026-12-01T00:30:00+09:00 is 2026-11-30T15:30:00Z: the date shown is
  // the one written, not the UTC one.
  const int64_t at = kNowSeconds - 15 * 86400 - 8 * 3600 - 30 * 60;
  EXPECT_EQ(civil::RelativeTime(at, 0, 9 * 3600, kNow), "2026-12-01");
  EXPECT_EQ(civil::RelativeTime(at, 0, 0, kNow), "2026-11-30");
  EXPECT_EQ(civil::RelativeTime(at, 0, -5 * 3600, kNow), "2026-11-30");
  // The offset changes the date only, never the span.
  EXPECT_EQ(civil::RelativeTime(kNowSeconds - 3600, 0, 9 * 3600, kNow), "about an hour ago");
}

TEST(RelativeTimeTest, MomentsBeyondTheClocksRangeShowTheirDate) {
  // The zero date-time of the API, 0001-01-01T00:00:00Z, and a far future.
  EXPECT_EQ(civil::RelativeTime(-62135596800, 0, 0, kNow), "0001-01-01");
  EXPECT_EQ(civil::RelativeTime(253402300799, 999999999, 0, kNow), "9999-12-31");
}

}  // namespace

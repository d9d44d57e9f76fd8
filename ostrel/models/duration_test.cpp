/*
 * Checks both ways of reading a duration: the strict text, then the sum of numbers with unit
 * words. Tables compare nanosecond counts, and the failures fix the messages as well as the
 * overflow limits. The last test reads records from JSON to settle what null does to a duration
 * already set.
 */
#include "ostrel/models/duration.h"

#include <gtest/gtest.h>

#include <limits>

#include "ostrel/models/models.h"

namespace ostrel::models {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The duration text is read first, with duration::Parse.
TEST(ReadDuration, TheDurationText) {
  // Signs, fractions and both forms of the micro letter belong to the strict text. The two longest
  // numbers are the ends of the 64-bit range, and a value below one nanosecond becomes zero.
  struct Case {
    const char* in;
    Duration want;
  } cases[] = {
      {"0", nanoseconds(0)},
      {"-0", nanoseconds(0)},
      {"90m", minutes(90)},
      {"1h30m", minutes(90)},
      {"1.5h", minutes(90)},
      {".5s", milliseconds(500)},
      {"1.s", seconds(1)},
      {"+2s", seconds(2)},
      {"-1m30s", -seconds(90)},
      {"3us", microseconds(3)},
      {"3\u00b5s", microseconds(3)},
      {"3\u03bcs", microseconds(3)},
      {"1h1m1s1ms1us1ns",
       hours(1) + minutes(1) + seconds(1) + milliseconds(1) + microseconds(1) + nanoseconds(1)},
      {"9223372036854775807ns", nanoseconds(std::numeric_limits<int64_t>::max())},
      {"-9223372036854775808ns", nanoseconds(std::numeric_limits<int64_t>::min())},
      {"0.0000000001s", nanoseconds(0)},
  };
  for (const auto& c : cases) {
    auto d = ReadDuration(c.in);
    ASSERT_TRUE(d.ok()) << c.in << ": " << d.error().message();
    EXPECT_EQ(d->count(), c.want.count()) << c.in;
  }
}

// The first two texts are strict; the others need the word scan. "1 wk, 1 d and 1 fortnight" gives
// 168 + 24 = 192 hours.
TEST(ReadDuration, TextThenWords) {
  struct Case {
    const char* in;
    Duration want;
  } cases[] = {
      {"90m", minutes(90)},
      {"1m30s", seconds(90)},
      {"1 day 2 hours", hours(26)},
      {"2 Weeks", hours(336)},
      {"2 hours", hours(2)},
      {"3 mins", minutes(3)},
      {"10 milliseconds", milliseconds(10)},
      {"5 \u00b5s", microseconds(5)},
      {"1 wk, 1 d and 1 fortnight", hours(192)},  // the unknown word adds nothing
      {"1.5 hours", hours(5)},                    // only whole numbers count
      {"7\t\nsec", seconds(7)},
  };
  for (const auto& c : cases) {
    auto d = ReadDuration(c.in);
    ASSERT_TRUE(d.ok()) << c.in << ": " << d.error().message();
    EXPECT_EQ(d->count(), c.want.count()) << c.in << " gave " << duration::Format(*d);
  }
}

TEST(ReadDuration, Failures) {
  EXPECT_EQ(ReadDuration("5 fortnights").error().message(),
            "unable to parse 5 fortnights as duration");
  EXPECT_EQ(ReadDuration("later").error().message(), "unable to parse later as duration");
  EXPECT_EQ(ReadDuration("").error().message(), "unable to parse  as duration");
  // Here the number alone exceeds 64 bits, before any unit is applied.
  EXPECT_FALSE(ReadDuration("99999999999999999999 days").ok());
  // Too large once multiplied: refused rather than wrapped around.
  EXPECT_FALSE(ReadDuration("100000000 weeks").ok());
  // Each part fits by itself, as the limit is a little over 9223372036 seconds, so this reaches
  // the check on the addition.
  EXPECT_FALSE(ReadDuration("9223372036 s 9223372036 s").ok());
}

// null leaves a duration as it was: a later null member of the same key does
// not clear what an earlier one set.
TEST(ReadDuration, NullLeavesTheFieldUnchanged) {
  SettingValue v;
  ASSERT_FALSE(v.FromJSON(R"({"duration":"90m","duration":null})"));
  ASSERT_TRUE(v.Duration.has_value());
  EXPECT_EQ(*v.Duration, minutes(90));
  SettingEntry e;
  // The duplicate key is the outer object here: the second "value" is read into the first, and its
  // null leaves the two hours in place.
  ASSERT_FALSE(e.FromJSON(R"({"value":{"duration":"2 hours"},"value":{"duration":null}})"));
  ASSERT_TRUE(e.Value && e.Value->Duration);
  EXPECT_EQ(*e.Value->Duration, hours(2));
  // v held 90 minutes until now; a new reading does not keep them.
  ASSERT_FALSE(v.FromJSON(R"({"duration":null})"));
  EXPECT_FALSE(v.Duration.has_value());
}

}  // namespace
}  // namespace ostrel::models

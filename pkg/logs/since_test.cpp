// The look-back of the logs command: a duration text to the time that lies
// that far before now.
#include <gtest/gtest.h>

#include <chrono>

#include "pkg/logs/logs.h"
#include "platform/civil/civil.h"

namespace {

using namespace std::chrono_literals;

TEST(SinceToTimeTest, LiesTheDurationBeforeNowInTheLocalZone) {
  const struct {
    const char* text;
    std::chrono::nanoseconds back;
  } cases[] = {
      {"1m", 1min},
      {"90s", 90s},
      {"1h30m", 90min},
      {"1.5h", 90min},
      {"-5m", -5min},
      {"0", 0s},
      // Far back and far ahead, inside the clock's range.
      {"2562047h", 2562047h},
      {"-2000000h", -2000000h},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto before = civil::Clock::now();
    auto t = logs::SinceToTime(c.text);
    auto after = civil::Clock::now();
    ASSERT_TRUE(t.ok()) << t.error().message();
    auto at = t->ToTimePoint();
    EXPECT_GE(at, before - c.back);
    EXPECT_LE(at, after - c.back);
    EXPECT_EQ(t->offset_seconds, civil::Local(at).utc_offset_seconds);
  }
}

TEST(SinceToTimeTest, TextThatIsNoDurationNamesItAndTheReason) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"abc", "unable to parse since duration 'abc': invalid duration \"abc\""},
      {"", "unable to parse since duration '': invalid duration \"\""},
      {"15", "unable to parse since duration '15': missing or unknown unit in duration \"15\""},
      {"1 m", "unable to parse since duration '1 m': missing or unknown unit in duration \"1 m\""},
      // A negative duration is a time to come; this one past the clock's end.
      {"-2562047h",
       "unable to parse since duration '-2562047h': the time lies outside the clock's range"},
  };
  for (const auto& c : cases) {
    auto t = logs::SinceToTime(c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().message(), c.want);
  }
}

}  // namespace

/*
 * Checks the schedule state's text form and its date comparison: a round trip through the encoder,
 * which JSON texts the decoder takes, the exact wording of its errors, and when two times share a
 * date. The cases are mostly tables whose rows hold the input beside the expected outcome. The
 * path handed to the decoder is only a label for its messages, and no test here creates such a
 * file.
 */
#include "pkg/selfupgrades/state.h"

#include <gtest/gtest.h>

#include "platform/civil/rfc3339.h"

namespace {

// The parse result is dereferenced without a check, so pass only valid RFC 3339 text.
civil::Time T(const char* text) { return *civil::ParseRFC3339(text); }

TEST(StateTest, EncodedCompactWithFractionAndOffset) {
  selfupgrades::ScheduleState s;
  s.LastChecked = T("2026-12-14T09:20:33.1234567+01:00");
  EXPECT_EQ(selfupgrades::EncodeState(s),
            R"({"last_checked":"2026-12-14T09:20:33.1234567+01:00"})");
  auto back = selfupgrades::DecodeState(selfupgrades::EncodeState(s), "/cfg/upgrades");
  ASSERT_TRUE(back.ok());
  // All seven fraction digits and the +01:00 offset come back: the time is neither rounded nor
  // moved to UTC.
  EXPECT_EQ(civil::FormatRFC3339(*back->LastChecked), "2026-12-14T09:20:33.1234567+01:00");
}

// Keys match whatever their case, and the last of two equal keys wins, so a time followed by null
// ends up absent. The final row lacks its closing brace.
TEST(StateTest, DecodeAcceptsObjectsAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    bool has_time;
  } cases[] = {
      {R"({"last_checked":"2026-12-14T09:20:33Z"})", true, true},
      {R"({"last_checked":"2026-12-14T09:20:33Z","other":[1]})", true, true},
      {R"({})", true, false},
      {"null", true, false},
      {R"({"last_checked":null})", true, false},
      {R"({"Last_Checked":"2026-12-14T09:20:33Z"})", true, true},
      {R"({"last_checked":"2026-12-14T09:20:33Z","last_checked":null})", true, false},
      {"not json", false, false},
      {R"({"last_checked":"yesterday"})", false, false},
      {R"({"last_checked":12})", false, false},
      {R"(["2026-12-14T09:20:33Z"])", false, false},
      {R"({"last_checked":"2026-12-14T09:20:33Z")", false, false},
  };
  for (const auto& c : cases) {
    auto s = selfupgrades::DecodeState(c.text, "/cfg/upgrades");
    EXPECT_EQ(s.ok(), c.ok) << c.text;
    // A refused text has no state to look into, so has_time counts only for accepted rows.
    if (s.ok()) {
      EXPECT_EQ(s->LastChecked.has_value(), c.has_time) << c.text;
    }
  }
}

// A damaged file reads like the program's other files: the path, then what
// is wrong and where, with nothing of what the file holds.
TEST(StateTest, FailuresNameTheFileAndThePlace) {
  // Offsets count from 0 and columns from 1. In "not json" the n could still begin null, so the o
  // at offset 1 is the culprit. In the third row 17 characters open the value and 16 of the time
  // follow, which puts the control character at offset 33, column 34.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"not json",
       "/cfg/upgrades: invalid character in literal null at line 1, column 2 (offset 1)"},
      {" ", "/cfg/upgrades: unexpected end of JSON input at line 1, column 2 (offset 1)"},
      {"{\"last_checked\":\"2026-12-14T09:20\x01",
       "/cfg/upgrades: control character in string literal at line 1, column 34 (offset 33)"},
      {R"({"last_checked":12})",
       "/cfg/upgrades: cannot unmarshal number into field last_checked of type string"},
      {"[]", "/cfg/upgrades: cannot unmarshal array into the upgrade schedule state"},
      {R"({"last_checked":"SECRET"})", "/cfg/upgrades: invalid RFC 3339 time: bad date"},
  };
  for (const auto& c : cases) {
    auto s = selfupgrades::DecodeState(c.text, "/cfg/upgrades");
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().message(), c.want);
  }
}

// The +09:00 row is 23:00 UTC on the 14th and the -02:00 row 22:00 UTC on the 15th: 23 hours
// apart, yet both are written as the 15th and so count as the same day.
TEST(StateTest, SameDayComparesEachTimeInItsOwnZone) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"2026-12-14T00:00:00Z", "2026-12-14T23:59:59.999Z", true},
      {"2026-12-13T23:59:00Z", "2026-12-14T00:00:01Z", false},
      // The same instant, but different dates where each was written.
      {"2026-12-14T23:30:00-05:00", "2026-12-15T04:30:00Z", false},
      {"2026-12-15T08:00:00+09:00", "2026-12-15T20:00:00-02:00", true},
      {"2025-12-14T10:00:00Z", "2026-12-14T10:00:00Z", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selfupgrades::sameDay(T(c.a), T(c.b)), c.same) << c.a << " " << c.b;
  }
}

}  // namespace

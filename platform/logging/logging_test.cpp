/*
 * Checks both loggers by letting them write into a string and examining the lines. Tests that
 * expect an exact time pass in a fixed clock; those on the real clock check only the line's shape,
 * its ending or its parsed fields. The plain logger prints local time, so its exact test sets the
 * time zone first, while the structured logger writes seconds since the epoch and needs none.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <regex>

#include "platform/json/json.h"
#include "platform/logging/plain.h"
#include "platform/logging/structured.h"

namespace {

using namespace std::chrono;

// The fields are taken as UTC, since sys_days counts from the UTC epoch.
civil::Clock::time_point At(int y, int mo, int d, int h, int mi, int s) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

TEST(PlainLoggerTest, PrefixIsLocalDateAndTime) {
  // With local time set to UTC, the printed hour equals the one given to At. tzset makes the C
  // library read the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  io::StringWriter out;
  // The extra 999 milliseconds show that the seconds are cut off, not rounded up to 08.
  logging::Plain log(out, [] { return At(2026, 3, 4, 5, 6, 7) + milliseconds(999); });
  log.Print("checking for upgrades");
  // Only the format string is interpreted, so the braces and %s inside the argument must come out
  // unchanged.
  log.Printf("failed: {}", "x%s{}");
  log.Print("ends with a line end\n");
  EXPECT_EQ(out.str(),
            "2026/03/04 05:06:07 checking for upgrades\n"
            "2026/03/04 05:06:07 failed: x%s{}\n"
            "2026/03/04 05:06:07 ends with a line end\n");
  unsetenv("TZ");
  tzset();
}

TEST(PlainLoggerTest, RealClockMatchesShape) {
  io::StringWriter out;
  logging::Plain log(out);
  log.Print("x");
  EXPECT_TRUE(std::regex_match(out.str(), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d x\n)")))
      << out.str();
}

TEST(PlainLoggerTest, OutsideTextCannotDriveTheTerminal) {
  io::StringWriter out;
  logging::Plain log(out);
  // On a terminal these sequences would set the window title, return to the start of the line and
  // clear the screen.
  log.Printf("url: {}", "http://x/\x1b]0;owned\x07\r\x1b[2J");
  EXPECT_TRUE(out.str().ends_with(" url: http://x/\\x1b]0;owned\\x07\\x0d\\x1b[2J\n")) << out.str();
}

TEST(StructuredLoggerTest, ProductionWritesJsonAtInfoAndDropsDebug) {
  io::StringWriter out;
  auto made = logging::NewProduction(out);
  ASSERT_TRUE(made.ok());
  auto log = *made;
  auto services = log->Named("services");
  services->Debugf("stream {} opened", 1);
  services->Debug("dropped too");
  EXPECT_EQ(out.str(), "");
  services->Infof("session {}", "ready");
  log->Warn("plain", {{"k", "v\"q"}});

  std::string text = out.str();
  // Each record ends with a line end, so the first one splits the two records. The one left at the
  // end of the second is white space to the parser.
  size_t nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  auto first = json::Parse(text.substr(0, nl));
  ASSERT_TRUE(first.ok()) << text;
  auto [level, logger, msg, ts] = json::Fields(*first, {"level", "logger", "msg", "ts"});
  ASSERT_TRUE(level && logger && msg && ts) << text;
  EXPECT_EQ(level->text(), "info");
  EXPECT_EQ(logger->text(), "services");
  EXPECT_EQ(msg->text(), "session ready");
  EXPECT_EQ(ts->type(), json::Value::Type::kNumber);
  EXPECT_TRUE(json::ToDouble(ts->text()).ok());
  auto second = json::Parse(text.substr(nl + 1));
  ASSERT_TRUE(second.ok()) << text;
  EXPECT_EQ(json::Field(*second, "level")->text(), "warn");
  // The second record came from the unnamed parent logger, so it has no logger key.
  EXPECT_EQ(json::Field(*second, "logger"), nullptr);
  EXPECT_EQ(json::Field(*second, "k")->text(), "v\"q");
  EXPECT_EQ(services->Named("runner")->name(), "services.runner");
}

TEST(StructuredLoggerTest, OneLineOfJsonWhateverTheText) {
  io::StringWriter out;
  logging::Structured log(out, logging::Level::kInfo, "",
                          [] { return At(2026, 3, 4, 5, 6, 7) + milliseconds(500); });
  // A field whose key is already present overwrites that value in place: "replaced" takes the
  // message's position and the second k wins.
  log.Info("a\nb <&> bad\xff", {{"msg", "replaced"}, {"k", "1"}, {"k", "2"}});
  EXPECT_EQ(out.str(),
            "{\"level\":\"info\",\"ts\":1772600767.5,\"msg\":\"replaced\",\"k\":\"2\"}\n");
  out.clear();
  log.Info("a\nb <&> bad\xff");
  // The line break is escaped, which keeps the record on one line, while <&> stays as it is.
  EXPECT_EQ(out.str(),
            "{\"level\":\"info\",\"ts\":1772600767.5,\"msg\":\"a\\nb <&> bad\\ufffd\"}\n");
}

}  // namespace

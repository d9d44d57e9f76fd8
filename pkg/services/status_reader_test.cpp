// The statuses of a run off a control stream cut anywhere, and the end of
// the reading at text that is no status.
#include "pkg/services/status_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatusReaderTest, StatusesComeWholeHoweverTheStreamIsCut) {
  const std::string stream = "{\"started\":true}\r\n{\"exit\":{\"attached\":true,\"code\":3}}";
  for (size_t step = 1; step <= stream.size(); ++step) {
    SCOPED_TRACE(step);
    io::StepReader src(stream, step);
    services::StatusReader reader(src);
    auto started = reader.Next();
    ASSERT_TRUE(started.ok()) << started.error().message();
    EXPECT_TRUE(started->Started);
    EXPECT_FALSE(started->Exit);
    auto exit = reader.Next();
    ASSERT_TRUE(exit.ok()) << exit.error().message();
    ASSERT_TRUE(exit->Exit);
    EXPECT_EQ(exit->Exit->Code, 3);
    EXPECT_TRUE(exit->Exit->Attached);
    auto end = reader.Next();
    ASSERT_FALSE(end.ok());
    EXPECT_TRUE(io::IsEof(end.error())) << end.error().message();
  }
}

TEST(StatusReaderTest, TextThatIsNoStatusEndsTheReadingForGood) {
  // After a good status, each of these fails the next read and every read
  // after it, even when good statuses follow.
  const char* const bad[] = {"[1]", "{\"exit\":\"soon\"}", "{\"started\":1}", "nope",
                             "{\"started\":"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    const std::string stream = std::string("{\"started\":true} ") + b + " {\"started\":true}";
    io::StepReader src(stream, 2);
    services::StatusReader reader(src);
    ASSERT_TRUE(reader.Next().ok());
    auto failed = reader.Next();
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(io::IsEof(failed.error()));
    EXPECT_FALSE(reader.Next().ok());
  }
}

}  // namespace

#include "platform/io/io.h"

#include <gtest/gtest.h>

#include "platform/io/buffered.h"

namespace {

TEST(BufferedReaderTest, LinesThenRawBytesLoseNothing) {
  const std::string text = "first\r\nsecond\nrest of it";
  io::StepReader src(text, 3);
  io::BufferedReader r(src);
  EXPECT_EQ(*r.ReadLine(), "first");
  EXPECT_EQ(*r.ReadByte(), 's');
  EXPECT_EQ(*r.ReadLine(), "econd");
  // What the line read buffered ahead is handed out before the source.
  auto rest = io::ReadAll(r);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(*rest, "rest of it");
  EXPECT_TRUE(io::IsEof(r.ReadLine().error()));
}

TEST(BufferedReaderTest, LastLineWithoutLineEndAndEmptyLines) {
  io::StringReader src("\n\nlast");
  io::BufferedReader r(src);
  EXPECT_EQ(*r.ReadLine(), "");
  EXPECT_EQ(*r.ReadLine(), "");
  EXPECT_EQ(*r.ReadLine(), "last");
  EXPECT_TRUE(io::IsEof(r.ReadLine().error()));
  EXPECT_TRUE(io::IsEof(r.ReadByte().error()));
}

TEST(IoTest, ReadAllRespectsLimit) {
  io::StringReader src(std::string(100, 'x'));
  auto r = io::ReadAll(src, 99);
  EXPECT_FALSE(r.ok());
  io::StringReader src2(std::string(100, 'x'));
  EXPECT_EQ(io::ReadAll(src2, 100)->size(), 100u);
}

TEST(IoTest, EofIsExact) {
  EXPECT_TRUE(io::IsEof(io::Eof()));
  EXPECT_FALSE(io::IsEof(errors::Wrap(io::Eof(), "x")));
  EXPECT_FALSE(io::IsEof(io::UnexpectedEof()));
  EXPECT_EQ(io::UnexpectedEof().message(), "unexpected EOF");
}

}  // namespace

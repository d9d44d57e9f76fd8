/*
 * Pins the header format to literal bytes in both directions, then the errors for malformed input
 * and the log text. The first two tests walk tables of cases, so a new frame shape or bad header
 * needs only another row.
 */
#include "platform/yamux/frame.h"

#include <gtest/gtest.h>

#include "platform/yamux/errors.h"

namespace yamux {
namespace {

// Passing the size keeps the zero bytes, which would end a plain C string.
std::string Bytes(const EncodedHeader& h) { return std::string(h.data(), h.size()); }

TEST(FrameTest, EncodesInNetworkOrder) {
  struct Case {
    Header h;
    std::string want;
  };
  // The literals carry an explicit length of 12 because they contain zero bytes. In the third case
  // ACK, FIN and RST add up to 2 + 4 + 8 = 14, the 0x0e in the fourth byte, and the id's four
  // different bytes would expose a swapped order.
  const Case cases[] = {
      {{.type = FrameType::kData, .stream_id = 1, .length = 5},
       std::string("\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x05", 12)},
      {{.type = FrameType::kWindowUpdate, .flags = kFlagSyn, .stream_id = 3, .length = 0},
       std::string("\x00\x01\x00\x01\x00\x00\x00\x03\x00\x00\x00\x00", 12)},
      {{.type = FrameType::kWindowUpdate,
        .flags = kFlagAck | kFlagFin | kFlagRst,
        .stream_id = 0x01020304,
        .length = 0x00040000},
       std::string("\x00\x01\x00\x0e\x01\x02\x03\x04\x00\x04\x00\x00", 12)},
      {{.type = FrameType::kPing, .flags = kFlagAck, .length = 0xfffffffe},
       std::string("\x00\x02\x00\x02\x00\x00\x00\x00\xff\xff\xff\xfe", 12)},
      {{.type = FrameType::kGoAway, .length = kGoAwayProtocolError},
       std::string("\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.h));
    EXPECT_EQ(Bytes(EncodeHeader(c.h)), c.want);
    // Decodes the expected bytes, not the encoder's output, so the same mistake in both functions
    // cannot cancel out.
    auto back = DecodeHeader(c.want);
    // Stops the test here on failure, since the next line dereferences the result.
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, c.h);
  }
}

TEST(FrameTest, RejectsWhatIsNotAHeader) {
  struct Case {
    std::string bytes;
    std::string error;
    bool protocol;
  };
  // Version 255 checks that the byte is reported unsigned, and type 4 is the first value past
  // kGoAway. The 3-byte input fails on size before its version is looked at, hence the plain
  // error.
  const Case cases[] = {
      {std::string("\x01\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12),
       "yamux protocol error: invalid protocol version 1", true},
      {std::string("\xff\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12),
       "yamux protocol error: invalid protocol version 255", true},
      {std::string("\x00\x04\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12),
       "yamux protocol error: invalid frame type 4", true},
      {std::string("\x00\x00\x00", 3), "yamux header of 3 bytes", false},
  };
  for (const auto& c : cases) {
    auto h = DecodeHeader(c.bytes);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().message(), c.error);
    EXPECT_EQ(h.error().Is<ProtocolError>(), c.protocol);
  }
}

TEST(FrameTest, DescribesFlags) {
  EXPECT_EQ(Describe({.type = FrameType::kWindowUpdate,
                      .flags = kFlagSyn | kFlagFin,
                      .stream_id = 1,
                      .length = 0}),
            "WindowUpdate id=1 flags=SYN|FIN len=0");
  // With no flag set the text shows "0" instead of an empty field.
  EXPECT_EQ(Describe({.type = FrameType::kData, .stream_id = 2, .length = 9}),
            "Data id=2 flags=0 len=9");
}

}  // namespace
}  // namespace yamux

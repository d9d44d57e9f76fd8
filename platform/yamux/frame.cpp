/*
 * Converts frame headers between the Header struct and their 12 wire bytes, and renders headers
 * and go-away codes as text. EncodeHeader and DecodeHeader use the same fixed offsets: version at
 * 0, type at 1, flags at 2, stream id at 4 and length at 8. Decoding judges only size, version and
 * type; what the flags, id and length mean for a session is left to the caller.
 */
#include "platform/yamux/frame.h"

#include <fmt/core.h>

#include "platform/yamux/errors.h"

namespace yamux {
namespace {

void Put16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v >> 8);
  p[1] = static_cast<char>(v);
}

void Put32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

// Reads through unsigned char because plain char may be signed: a byte such as 0xfe would
// otherwise widen to a negative int and spoil the upper bits.
uint16_t Get16(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

// Each byte is widened to uint32_t before its shift; as a plain int, a first byte of 0x80 or more
// would not fit after moving 24 bits.
uint32_t Get32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

const char* TypeName(FrameType t) {
  switch (t) {
    case FrameType::kData:
      return "Data";
    case FrameType::kWindowUpdate:
      return "WindowUpdate";
    case FrameType::kPing:
      return "Ping";
    case FrameType::kGoAway:
      return "GoAway";
  }
  return "Unknown";
}

}  // namespace

EncodedHeader EncodeHeader(const Header& h) {
  EncodedHeader out;
  out[0] = static_cast<char>(h.version);
  out[1] = static_cast<char>(h.type);
  Put16(&out[2], h.flags);
  Put32(&out[4], h.stream_id);
  Put32(&out[8], h.length);
  return out;
}

errors::Result<Header> DecodeHeader(std::string_view bytes) {
  // A wrong size is a plain error, not a ProtocolError, and checking it first keeps the fixed
  // indexes below in bounds.
  if (bytes.size() != kHeaderSize) {
    return errors::Errorf("yamux header of {} bytes", bytes.size());
  }
  Header h;
  h.version = static_cast<uint8_t>(bytes[0]);
  if (h.version != kProtocolVersion) {
    return errors::Error::Make<ProtocolError>(
        fmt::format("invalid protocol version {}", unsigned{h.version}));
  }
  auto type = static_cast<uint8_t>(bytes[1]);
  // The range test precedes the cast so that h.type holds only a listed value. It relies on
  // kGoAway being the highest one and on the values having no gaps.
  if (type > static_cast<uint8_t>(FrameType::kGoAway)) {
    return errors::Error::Make<ProtocolError>(fmt::format("invalid frame type {}", unsigned{type}));
  }
  h.type = static_cast<FrameType>(type);
  h.flags = Get16(&bytes[2]);
  h.stream_id = Get32(&bytes[4]);
  h.length = Get32(&bytes[8]);
  return h;
}

std::string Describe(const Header& h) {
  std::string flags;
  // Table order fixes the order in the text: flags 5 (1 + 4) gives "SYN|FIN". Bits outside this
  // table are not shown.
  const std::pair<uint16_t, const char*> names[] = {
      {kFlagSyn, "SYN"}, {kFlagAck, "ACK"}, {kFlagFin, "FIN"}, {kFlagRst, "RST"}};
  for (auto [bit, name] : names) {
    if (h.Has(bit)) {
      if (!flags.empty()) flags += '|';
      flags += name;
    }
  }
  return fmt::format("{} id={} flags={} len={}", TypeName(h.type), h.stream_id,
                     flags.empty() ? std::string_view("0") : std::string_view(flags), h.length);
}

std::string RemoteErrorGoAwayError::Text() const {
  switch (code_) {
    case kGoAwayProtocolError:
      return "remote reported a yamux protocol error";
    case kGoAwayInternalError:
      return "remote reported a yamux internal error";
    default:
      return fmt::format("unexpected go away code {}", code_);
  }
}

}  // namespace yamux

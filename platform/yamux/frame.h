// The yamux wire format: a 12-byte header in network byte order, followed by
// a body only for data frames. The header fields are version, type, flags,
// stream id and length; for window updates the length is the window delta,
// for pings the opaque value echoed back and for go-aways the reason code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace yamux {

inline constexpr uint8_t kProtocolVersion = 0;
inline constexpr size_t kHeaderSize = 12;
// Every stream starts with this much window in each direction.
inline constexpr uint32_t kInitialStreamWindow = 256 * 1024;

enum class FrameType : uint8_t {
  kData = 0,
  kWindowUpdate = 1,
  kPing = 2,
  kGoAway = 3,
};

// Flag bits of the header.
inline constexpr uint16_t kFlagSyn = 1;
inline constexpr uint16_t kFlagAck = 2;
inline constexpr uint16_t kFlagFin = 4;
inline constexpr uint16_t kFlagRst = 8;

// Reason codes carried by a go-away frame.
inline constexpr uint32_t kGoAwayNormal = 0;
inline constexpr uint32_t kGoAwayProtocolError = 1;
inline constexpr uint32_t kGoAwayInternalError = 2;

struct Header {
  uint8_t version = kProtocolVersion;
  FrameType type = FrameType::kData;
  uint16_t flags = 0;
  uint32_t stream_id = 0;
  uint32_t length = 0;

  bool Has(uint16_t flag) const { return (flags & flag) == flag; }
  bool operator==(const Header&) const = default;
};

using EncodedHeader = std::array<char, kHeaderSize>;

EncodedHeader EncodeHeader(const Header& h);
// Decodes exactly kHeaderSize bytes. An unknown version or frame type is a
// ProtocolError.
errors::Result<Header> DecodeHeader(std::string_view bytes);

// For logs and test failures: "WindowUpdate id=1 flags=SYN|FIN len=0".
std::string Describe(const Header& h);

}  // namespace yamux

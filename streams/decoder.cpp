#include "streams/decoder.h"

#include <fmt/core.h>

#include <cstdint>
#include <utility>

#include "platform/strconv/quote.h"

namespace streams {
namespace {

// A base-10 number of 32 signed bits: an optional sign, then one or more
// digits and nothing else.
errors::Result<int32_t> ParseLength(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return errors::Error::Make<SyntaxError>(text);
  // The magnitude, held at 2^31 + 1 once past the range so that a long run
  // of digits cannot overflow it.
  constexpr int64_t kCap = int64_t{1} << 31;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return errors::Error::Make<SyntaxError>(text);
    value = std::min(value * 10 + (c - '0'), kCap + 1);
  }
  if (negative) value = -value;
  if (value < -kCap || value > kCap - 1) return errors::Error::Make<RangeError>(text);
  return static_cast<int32_t>(value);
}

// A payload cut short by the end of the stream is an unexpected end; a
// stream that ends between frames ends cleanly.
errors::Error CutShort(errors::Error err, size_t got) {
  if (io::IsEof(err) && got > 0) return io::UnexpectedEof();
  return err;
}

}  // namespace

std::string FrameError::Text() const {
  return fmt::format("frame header {}: {}", strconv::QuoteBytes(header_), reason_);
}

Decoder::Decoder(io::Reader& in) : in_(in) {
  buf_in_ = dynamic_cast<io::BufferedReader*>(&in);
  if (buf_in_ == nullptr) {
    own_buffer_ = std::make_unique<io::BufferedReader>(in);
    buf_in_ = own_buffer_.get();
  }
}

errors::Result<int32_t> Decoder::ReadHeader(std::string& text) {
  text.clear();
  // The delimiter may be the byte after the longest header.
  auto found = buf_in_->ReadUntil(kDelimiter, kMaxHeaderLength + 1, text);
  if (!found.ok()) return found.error();
  if (!*found) {
    text.resize(kMaxHeaderLength);
    return errors::Error::Make<StreamError>(text,
                                            fmt::format("longer than {} bytes", kMaxHeaderLength));
  }
  return ParseLength(text);
}

errors::Error Decoder::ReadMessage(size_t length, std::string& payload) {
  // resize_and_overwrite would spare the zero fill; g++ 12 lacks it.
  payload.resize(length);
  size_t got = 0;
  auto err = buf_in_->ReadFull(payload.data(), length, got);
  return CutShort(std::move(err), got);
}

errors::Error Decoder::ReadLength(size_t& length) {
  auto value = ReadHeader(header_);
  if (!value.ok()) return value.error();
  if (*value < 0) return errors::Error::Make<StreamError>(header_, "negative length");
  if (static_cast<size_t>(*value) > kMaxPayloadLength) {
    return errors::Error::Make<StreamError>(
        header_, fmt::format("payload longer than {} bytes", kMaxPayloadLength));
  }
  length = static_cast<size_t>(*value);
  return {};
}

errors::Error Decoder::ReadInto(std::string& payload) {
  size_t length = 0;
  if (auto err = ReadLength(length)) return err;
  return ReadMessage(length, payload);
}

namespace {

// The frame at the front of b when its header is only digits and it lies
// whole in b: the bytes it takes, its payload in payload. 0 for any other
// front, which the byte-wise header reader then looks at.
size_t WholeFrame(std::string_view b, std::string_view& payload) {
  constexpr size_t kDigits = 8;  // more, leading zeros and all, are for ReadLength
  size_t i = 0, length = 0;
  for (; i < b.size() && i < kDigits && b[i] >= '0' && b[i] <= '9'; ++i) {
    length = length * 10 + static_cast<size_t>(b[i] - '0');
  }
  if (i == 0 || i == b.size() || b[i] != kDelimiter || length > kMaxPayloadLength ||
      b.size() - i - 1 < length) {
    return 0;
  }
  payload = b.substr(i + 1, length);
  return i + 1 + length;
}

}  // namespace

errors::Error Decoder::ReadView(std::string& scratch, std::string_view& payload) {
  // A frame that WholeFrame takes is taken with one look; any other goes the
  // way of ReadInto.
  bool whole = false;
  buf_in_->TakeBuffered([&](std::string_view b) -> size_t {
    size_t n = WholeFrame(b, payload);
    whole = n != 0;
    return n;
  });
  if (whole) return {};
  size_t length = 0;
  if (auto err = ReadLength(length)) return err;
  size_t got = 0;
  auto err = buf_in_->ReadView(length, scratch, payload, got);
  return CutShort(std::move(err), got);
}

size_t Decoder::TakeWhole(std::vector<std::string_view>& payloads) {
  size_t taken = 0;
  buf_in_->TakeBuffered([&](std::string_view b) -> size_t {
    size_t pos = 0;
    std::string_view payload;
    while (size_t n = WholeFrame(b.substr(pos), payload)) {
      payloads.push_back(payload);
      pos += n;
      ++taken;
    }
    return pos;
  });
  return taken;
}

errors::Result<std::string> Decoder::Read() {
  std::string payload;
  if (auto err = ReadInto(payload)) return err;
  return payload;
}

}  // namespace streams

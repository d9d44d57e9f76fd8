// The Protocol Buffers wire format as far as the schema needs it: a field
// scanner that skips what it does not know (groups included).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/errors/result.h"

namespace msgproto::msgprotogen {

// A payload that is not a valid encoding of the message it was read as.
class ParseError : public errors::ErrorBase {
 public:
  ParseError(std::string_view message, std::string detail)
      : message_(message), detail_(std::move(detail)) {}
  std::string Text() const override;
  const std::string& message_name() const { return message_; }

 private:
  std::string message_;
  std::string detail_;
};

namespace wire {

enum class Type : uint8_t {
  kVarint = 0,
  kFixed64 = 1,
  kBytes = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

// The largest field number the format allows.
inline constexpr uint32_t kMaxFieldNumber = (1u << 29) - 1;
// How deeply groups and messages may nest, as other decoders limit it.
inline constexpr int kMaxDepth = 100;

struct Field {
  uint32_t number = 0;
  Type type = Type::kVarint;
  uint64_t varint = 0;     // kVarint
  std::string_view bytes;  // kBytes
};

// Walks the fields of one encoded message. Groups and fixed-width values
// are consumed and skipped, since no field of the schema has those types.
class Scanner {
 public:
  Scanner(std::string_view data, int depth)
      : p_(data.data()), end_(data.data() + data.size()), depth_(depth) {}

  // Fills f with the next field; false at the end. A malformed encoding
  // fails with a short description of the fault.
  errors::Result<bool> Next(Field& f);

 private:
  errors::Error ReadVarint(uint64_t& v);
  errors::Error ReadTag(uint32_t& number, Type& type);
  errors::Error Skip(uint32_t number, Type type, int depth);

  const char* p_;
  const char* end_;
  int depth_;
};

}  // namespace wire
}  // namespace msgproto::msgprotogen

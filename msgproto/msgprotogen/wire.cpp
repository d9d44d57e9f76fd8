/*
 * Reads protobuf fields one at a time from a borrowed byte range, moving a single cursor forward
 * to the end. Each step reads a tag, then either hands the value to the caller (varints and
 * length-delimited bytes) or steps over it and goes on to the next tag. Faults come back as error
 * values, including those the varint decoder throws. The cursor is not rewound after a fault, so a
 * scan cannot be resumed past one.
 */
#include "msgproto/msgprotogen/wire.h"

#include <fmt/core.h>

#include <protozero/exception.hpp>
#include <protozero/varint.hpp>

namespace msgproto::msgprotogen {

std::string ParseError::Text() const {
  return fmt::format("proto: cannot parse {}: {}", message_, detail_);
}

namespace wire {
namespace {

errors::Error Fault(std::string text) { return errors::New(std::move(text)); }

}  // namespace

errors::Error Scanner::ReadVarint(uint64_t& v) {
  try {
    v = protozero::decode_varint(&p_, end_);
  } catch (const protozero::end_of_buffer_exception&) {
    return Fault("truncated varint");
  } catch (const protozero::exception&) {
    return Fault("varint longer than ten bytes");
  }
  return {};
}

// The low three bits are the wire type and the rest is the number: 0x12 is 18, so 18 >> 3 gives
// field 2 and 18 & 7 gives kBytes. The range check runs on the 64-bit value, since narrowing first
// could turn a huge number into a valid one.
errors::Error Scanner::ReadTag(uint32_t& number, Type& type) {
  uint64_t tag = 0;
  if (auto err = ReadVarint(tag)) return err;
  uint64_t n = tag >> 3;
  if (n == 0 || n > kMaxFieldNumber) return Fault(fmt::format("invalid field number {}", n));
  auto t = static_cast<uint8_t>(tag & 7);
  if (t > 5) return Fault(fmt::format("invalid wire type {}", t));
  number = static_cast<uint32_t>(n);
  type = static_cast<Type>(t);
  return {};
}

errors::Error Scanner::Skip(uint32_t number, Type type, int depth) {
  switch (type) {
    case Type::kVarint: {
      uint64_t v;
      return ReadVarint(v);
    }
    case Type::kFixed64:
    case Type::kFixed32: {
      size_t n = type == Type::kFixed64 ? 8 : 4;
      if (static_cast<size_t>(end_ - p_) < n) return Fault("truncated fixed-width value");
      p_ += n;
      return {};
    }
    case Type::kBytes: {
      uint64_t n = 0;
      if (auto err = ReadVarint(n)) return err;
      // Compared with what is left before the cursor moves, as p_ + n could run past the buffer.
      if (n > static_cast<uint64_t>(end_ - p_)) return Fault("length beyond the end of the data");
      p_ += n;
      return {};
    }
    case Type::kStartGroup: {
      // With a starting depth of 0, 100 nested groups pass and the 101st fails. The limit bounds
      // the recursion below.
      if (depth >= kMaxDepth) return Fault("groups nested too deeply");
      for (;;) {
        if (p_ == end_) return Fault("unterminated group");
        uint32_t inner = 0;
        Type inner_type;
        if (auto err = ReadTag(inner, inner_type)) return err;
        // A nested group consumes its own end tag in the recursive call, so an end tag seen here
        // has to close this group.
        if (inner_type == Type::kEndGroup) {
          if (inner != number) return Fault("mismatched end of group");
          return {};
        }
        if (auto err = Skip(inner, inner_type, depth + 1)) return err;
      }
    }
    case Type::kEndGroup:
      return Fault("end of group without its start");
  }
  return Fault("invalid wire type");
}

errors::Result<bool> Scanner::Next(Field& f) {
  for (;;) {
    if (p_ == end_) return false;
    if (auto err = ReadTag(f.number, f.type)) return err;
    switch (f.type) {
      case Type::kVarint:
        if (auto err = ReadVarint(f.varint)) return err;
        return true;
      case Type::kBytes: {
        uint64_t n = 0;
        if (auto err = ReadVarint(n)) return err;
        if (n > static_cast<uint64_t>(end_ - p_)) return Fault("length beyond the end of the data");
        // A view into the input, so the scanned buffer must outlive f.
        f.bytes = std::string_view(p_, n);
        p_ += n;
        return true;
      }
      // A stray end-of-group tag lands here too and Skip refuses it; after a successful skip the
      // loop reads the next tag.
      default:
        if (auto err = Skip(f.number, f.type, depth_)) return err;
    }
  }
}

}  // namespace wire
}  // namespace msgproto::msgprotogen

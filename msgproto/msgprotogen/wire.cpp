#include "msgproto/msgprotogen/wire.h"

#include <fmt/format.h>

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
      if (n > static_cast<uint64_t>(end_ - p_)) return Fault("length beyond the end of the data");
      p_ += n;
      return {};
    }
    case Type::kStartGroup: {
      if (depth >= kMaxDepth) return Fault("groups nested too deeply");
      for (;;) {
        if (p_ == end_) return Fault("unterminated group");
        uint32_t inner = 0;
        Type inner_type;
        if (auto err = ReadTag(inner, inner_type)) return err;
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
        f.bytes = std::string_view(p_, n);
        p_ += n;
        return true;
      }
      default:
        if (auto err = Skip(f.number, f.type, depth_)) return err;
    }
  }
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    if ((c & 0xe0) == 0xc0) {
      n = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
      auto cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += ch;
        } else {
          out += fmt::format("\\{:03o}", c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace wire
}  // namespace msgproto::msgprotogen

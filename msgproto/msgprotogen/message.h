// The machinery shared by the schema's types: enumeration values with their
// names and tables, and the message operations (wire encoding and decoding,
// the text format, Reset) written once over each message's list of fields.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <protozero/pbf_writer.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgproto/msgprotogen/descriptor.h"
#include "msgproto/msgprotogen/wire.h"
#include "platform/errors/error.h"
#include "platform/strconv/quote.h"
#include "platform/utf8/utf8.h"

namespace msgproto::msgprotogen {

struct EnumValueInfo {
  int32_t number;
  std::string_view name;
};

// What the program knows of an enumeration: its full name, its place among
// the file's enumerations, the path to it in the file descriptor (the
// message's index, then the enumeration's index inside that message), and
// its values.
struct EnumInfo {
  std::string_view full_name;
  int index;
  int message_index;
  int nested_index;
  std::span<const EnumValueInfo> values;
};

// A value of the enumeration I. Any 32-bit number is a value: numbers the
// schema does not list are kept as they came.
template <const EnumInfo& I>
class EnumValue {
 public:
  constexpr EnumValue() = default;
  constexpr explicit EnumValue(int32_t n) : n_(n) {}

  // The value's name, or its decimal digits when the schema has none for it.
  std::string String() const {
    for (const auto& v : I.values) {
      if (v.number == n_) return std::string(v.name);
    }
    return std::to_string(n_);
  }
  constexpr int32_t Number() const { return n_; }
  constexpr EnumValue Enum() const { return *this; }

  static const EnumInfo& Descriptor() { return I; }
  static const EnumInfo& Type() { return I; }
  static DescriptorRef EnumDescriptor() {
    return {FileDescriptorGzip(), {I.message_index, I.nested_index}};
  }

  // Number to name and name to number, filled once on first use.
  static const std::map<int32_t, std::string>& NameTable() {
    static const auto table = [] {
      std::map<int32_t, std::string> t;
      for (const auto& v : I.values) t.emplace(v.number, std::string(v.name));
      return t;
    }();
    return table;
  }
  static const std::map<std::string, int32_t, std::less<>>& ValueTable() {
    static const auto table = [] {
      std::map<std::string, int32_t, std::less<>> t;
      for (const auto& v : I.values) t.emplace(std::string(v.name), v.number);
      return t;
    }();
    return table;
  }

  friend constexpr bool operator==(EnumValue, EnumValue) = default;

 private:
  int32_t n_ = 0;
};

// A message's full name and its place among the file's messages (-1 for a
// message of another file).
struct MessageInfo {
  std::string_view full_name;
  int index;
};

// How a field is known: its number, its name in the schema, and for a
// length-delimited text whether it is bytes (any content) or a string
// (UTF-8 only).
struct FieldInfo {
  uint32_t number;
  std::string_view name;
  bool bytes = false;
};

namespace detail {

struct EncodeVisitor {
  protozero::pbf_writer& w;

  void operator()(FieldInfo f, const std::string& s) const {
    if (!s.empty()) w.add_bytes(f.number, s);
  }
  void operator()(FieldInfo f, int64_t v) const {
    if (v != 0) w.add_int64(f.number, v);
  }
  void operator()(FieldInfo f, int32_t v) const {
    if (v != 0) w.add_int32(f.number, v);
  }
  template <const EnumInfo& I>
  void operator()(FieldInfo f, EnumValue<I> e) const {
    if (e.Number() != 0) w.add_enum(f.number, e.Number());
  }
  // A present sub-message is written even when empty: presence is what it
  // carries then.
  template <class M>
  void operator()(FieldInfo f, const std::optional<M>& m) const {
    if (m) w.add_message(f.number, m->Marshal());
  }
  template <class M>
  void operator()(FieldInfo f, const std::vector<M>& list) const {
    for (const auto& m : list) w.add_message(f.number, m.Marshal());
  }
};

// Applies one field of the encoding to the member it names. A field whose
// wire type does not fit the member is left alone, as an unknown one.
struct DecodeVisitor {
  const wire::Field& in;
  std::string_view message_name;
  int depth;
  errors::Error& err;

  bool Matches(FieldInfo f, wire::Type t) const { return f.number == in.number && in.type == t; }

  void operator()(FieldInfo f, std::string& s) const {
    if (!Matches(f, wire::Type::kBytes)) return;
    if (!f.bytes && !utf8::Valid(in.bytes)) {
      err = errors::Error::Make<ParseError>(message_name,
                                            fmt::format("field {} holds invalid UTF-8", f.name));
      return;
    }
    s.assign(in.bytes);
  }
  void operator()(FieldInfo f, int64_t& v) const {
    if (Matches(f, wire::Type::kVarint)) v = static_cast<int64_t>(in.varint);
  }
  void operator()(FieldInfo f, int32_t& v) const {
    if (Matches(f, wire::Type::kVarint)) v = static_cast<int32_t>(in.varint);
  }
  template <const EnumInfo& I>
  void operator()(FieldInfo f, EnumValue<I>& e) const {
    if (Matches(f, wire::Type::kVarint)) e = EnumValue<I>(static_cast<int32_t>(in.varint));
  }
  // A sub-message that comes again is merged into the one already read.
  template <class M>
  void operator()(FieldInfo f, std::optional<M>& m) const {
    if (!Matches(f, wire::Type::kBytes)) return;
    if (!m) m.emplace();
    err = m->Merge(in.bytes, depth + 1);
  }
  template <class M>
  void operator()(FieldInfo f, std::vector<M>& list) const {
    if (!Matches(f, wire::Type::kBytes)) return;
    err = list.emplace_back().Merge(in.bytes, depth + 1);
  }
};

struct ResetVisitor {
  void operator()(FieldInfo, std::string& s) const { s.clear(); }
  template <class M>
  void operator()(FieldInfo, std::vector<M>& list) const {
    list.clear();
  }
  template <class V>
  void operator()(FieldInfo, V& v) const {
    v = V();
  }
};

// The text format as protoc prints it: one field a line in number order,
// defaults left out, sub-messages in braces indented by two blanks.
struct TextVisitor {
  std::string& out;
  int indent;

  void Line(std::string_view name, std::string_view value) const {
    out.append(indent, ' ');
    out += name;
    out += ": ";
    out += value;
    out += '\n';
  }
  template <class M>
  void Block(std::string_view name, const M& m) const {
    out.append(indent, ' ');
    out += name;
    out += " {\n";
    m.AppendText(out, indent + 2);
    out.append(indent, ' ');
    out += "}\n";
  }

  void operator()(FieldInfo f, const std::string& s) const {
    if (!s.empty()) Line(f.name, strconv::QuoteOctal(s));
  }
  void operator()(FieldInfo f, int64_t v) const {
    if (v != 0) Line(f.name, std::to_string(v));
  }
  void operator()(FieldInfo f, int32_t v) const {
    if (v != 0) Line(f.name, std::to_string(v));
  }
  template <const EnumInfo& I>
  void operator()(FieldInfo f, EnumValue<I> e) const {
    if (e.Number() != 0) Line(f.name, e.String());
  }
  template <class M>
  void operator()(FieldInfo f, const std::optional<M>& m) const {
    if (m) Block(f.name, *m);
  }
  template <class M>
  void operator()(FieldInfo f, const std::vector<M>& list) const {
    for (const auto& m : list) Block(f.name, m);
  }
};

}  // namespace detail

// The operations every message has. T lists its fields in number order in
// a static Fields(self, visitor) and names itself in a static kInfo.
template <class T>
class Message {
 public:
  // Every field back to its default; texts and lists keep their storage,
  // so a message decoded again and again allocates once.
  void Reset() { T::Fields(self(), detail::ResetVisitor{}); }

  // The wire encoding; fields at their default are left out.
  std::string Marshal() const {
    std::string out;
    protozero::pbf_writer w(out);
    T::Fields(self(), detail::EncodeVisitor{w});
    return out;
  }

  // Replaces the content with the decoding of data. Unknown fields are
  // skipped; on failure the content is undefined.
  errors::Error Unmarshal(std::string_view data) {
    Reset();
    return Merge(data, 0);
  }

  // Decodes data over the present content, as a repeated sub-message does.
  errors::Error Merge(std::string_view data, int depth) {
    if (depth > wire::kMaxDepth) {
      return errors::Error::Make<ParseError>(T::kInfo.full_name, "messages nested too deeply");
    }
    wire::Scanner scanner(data, depth);
    wire::Field f;
    for (;;) {
      auto more = scanner.Next(f);
      if (!more.ok())
        return errors::Error::Make<ParseError>(T::kInfo.full_name, more.error().message());
      if (!*more) return {};
      errors::Error err;
      T::Fields(self(), detail::DecodeVisitor{f, T::kInfo.full_name, depth, err});
      if (err) return err;
    }
  }

  // The message in the text format, as protoc --decode prints it.
  std::string String() const {
    std::string out;
    AppendText(out, 0);
    return out;
  }
  void AppendText(std::string& out, int indent) const {
    T::Fields(self(), detail::TextVisitor{out, indent});
  }

  void ProtoMessage() const {}
  // The reflective view: what the program knows of the message's type.
  const MessageInfo& ProtoReflect() const { return T::kInfo; }

  // The message with every field at its default; what the getters of an
  // absent sub-message stand on.
  static const T& DefaultInstance() {
    static const T instance;
    return instance;
  }

  bool operator==(const Message&) const = default;

 private:
  T& self() { return static_cast<T&>(*this); }
  const T& self() const { return static_cast<const T&>(*this); }
};

// A message of the schema file, with its place in the file descriptor.
template <class T>
class FileMessage : public Message<T> {
 public:
  static DescriptorRef Descriptor() { return {FileDescriptorGzip(), {T::kInfo.index}}; }

  bool operator==(const FileMessage&) const = default;
};

// *m, or the message with every field at its default when m is null; for
// reading fields of a message that may be absent.
template <class T>
const T& OrDefault(const T* m) {
  return m ? *m : T::DefaultInstance();
}

}  // namespace msgproto::msgprotogen

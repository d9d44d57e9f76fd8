// How reply records are read from a reply: the payload targets the
// consumers fill and the readers the descriptor table points at. Included
// by the table's source only.
#pragma once

#include <fmt/core.h>

#include <any>
#include <memory>
#include <type_traits>

#include "ostrel/client/operations/replies.h"
#include "ostrel/client/runtime/descriptor.h"
#include "platform/json/json.h"

namespace ostrel::client::operations::detail {

inline constexpr json::ParseOptions kStreamRead{.allow_trailing = true};

template <class T>
class RecordTarget : public runtime::Target {
 public:
  explicit RecordTarget(T& r) : r_(r) {}
  errors::Error FromJSON(std::string_view body) override { return r_.FromJSON(body, kStreamRead); }
  errors::Error FromBytes(std::string_view body) override { return r_.UnmarshalBinary(body); }
  std::string Describe() const override {
    return fmt::format("&{} of type {}", r_.FieldsText(), T::kTypeName);
  }

 private:
  T& r_;
};

template <class T>
class ListTarget : public runtime::Target {
 public:
  explicit ListTarget(std::vector<std::optional<T>>& list) : list_(list) {}
  errors::Error FromJSON(std::string_view body) override {
    auto list = models::ListFromJSON<T>(body, kStreamRead);
    if (!list.ok()) return list.error();
    list_ = std::move(*list);
    return {};
  }
  std::string Describe() const override { return fmt::format("[] of type []{}", T::kTypeName); }

 private:
  std::vector<std::optional<T>>& list_;
};

class TextTarget : public runtime::Target {
 public:
  explicit TextTarget(std::string& text) : text_(text) {}
  errors::Error FromJSON(std::string_view body) override;
  errors::Error FromText(std::string_view body) override;
  errors::Error FromBytes(std::string_view body) override;
  std::string Describe() const override;

 private:
  std::string& text_;
};

class SinkTarget : public runtime::Target {
 public:
  explicit SinkTarget(io::Writer* sink) : sink_(sink) {}
  errors::Error FromJSON(std::string_view body) override;
  io::Writer* Sink() override { return sink_; }
  std::string Describe() const override { return "<byte sink> of type byte sink"; }

 private:
  io::Writer* sink_;
};

template <class T>
struct IsListOf : std::false_type {};
template <class T>
struct IsListOf<ListOf<T>> : std::true_type {};

io::Writer* DiscardSink();

// The consumer's failure becomes a decoding error that names the
// operation and the status; an empty body is no failure.
errors::Error DecodeFailure(const runtime::ReadInput& in, errors::Error err);

template <class P>
errors::Error ReadPayload(runtime::ReadInput& in, typename PayloadOf<P>::Type& payload) {
  errors::Error err;
  if constexpr (std::is_same_v<P, Text>) {
    TextTarget t(payload);
    err = runtime::Consume(in.consumer, in.body, t);
  } else if constexpr (std::is_same_v<P, Sink>) {
    payload = in.sink ? in.sink : DiscardSink();
    SinkTarget t(payload);
    err = runtime::Consume(in.consumer, in.body, t);
  } else if constexpr (IsListOf<P>::value) {
    ListTarget t(payload);
    err = runtime::Consume(in.consumer, in.body, t);
  } else {
    RecordTarget<P> t(payload);
    err = runtime::Consume(in.consumer, in.body, t);
  }
  return DecodeFailure(in, std::move(err));
}

// Owns an error record that a reader still fills in: one shared pointer
// type for every record, where make_shared would make one per record type.
errors::Error HoldRecord(errors::ErrorBase* record);

// The reading of a Default record, the same for every operation; record
// holds it and payload is its Payload.
errors::Result<std::any> ReadDefaultPayload(runtime::ReadInput& in, errors::Error record,
                                            models::Error& payload);

template <class R>
errors::Result<std::any> ReadReply(runtime::ReadInput& in) {
  using P = typename R::PayloadMarker;
  if constexpr (std::is_base_of_v<errors::ErrorBase, R>) {
    auto* record = new R();
    errors::Error held = HoldRecord(record);
    if constexpr (!std::is_same_v<P, NoPayload>) {
      if (auto err = ReadPayload<P>(in, record->Payload)) return err;
    }
    return held;
  } else {
    R record;
    if constexpr (!std::is_same_v<P, NoPayload>) {
      if (auto err = ReadPayload<P>(in, record.Payload)) return err;
    }
    return std::any(std::move(record));
  }
}

template <OperationID O>
errors::Result<std::any> ReadDefault(runtime::ReadInput& in) {
  auto* record = new DefaultReply<O>(in.status);
  return ReadDefaultPayload(in, HoldRecord(record), record->Payload);
}

// The descriptor entry of a reply record.
template <class R>
constexpr runtime::ReplySpec Spec() {
  return {R::kStatus, PayloadOf<typename R::PayloadMarker>::kKind, &ReadReply<R>};
}

}  // namespace ostrel::client::operations::detail

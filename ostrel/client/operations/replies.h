// Reply records. Each declared status of an operation has its record,
// `<Operation><StatusName>`: a plain record for a success, an error value
// (errors::ErrorBase) for an error status, so callers tell replies apart
// by type (err.As<CreateDatacenterConflict>()) and read `Payload`. Every
// other status comes back as `<Operation>Default`, which keeps the status
// code and the server's Error record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ostrel/client/operations/ids.h"
#include "ostrel/models/common.h"
#include "platform/errors/error.h"
#include "platform/io/io.h"

namespace ostrel::client::operations {

namespace status {
inline constexpr int kOK = 200;
inline constexpr int kCreated = 201;
inline constexpr int kUnauthorized = 401;
inline constexpr int kForbidden = 403;
inline constexpr int kNotFound = 404;
inline constexpr int kConflict = 409;
inline constexpr int kUnprocessableEntity = 422;
}  // namespace status

// "OK", "Created", "Unauthorized", ...; "" for a status without a name.
std::string_view StatusName(int status);

// What a reply record's Payload holds: a record type, or one of these.
struct NoPayload {};
template <class T>
struct ListOf {};
struct Text {};
struct Sink {};

template <class P>
struct PayloadOf {
  using Type = P;
  static constexpr auto kKind = runtime::PayloadKind::kRecord;
  static std::string Print(const P& p) { return "&" + p.FieldsText(); }
};
template <class T>
struct PayloadOf<ListOf<T>> {
  using Type = std::vector<std::optional<T>>;
  static constexpr auto kKind = runtime::PayloadKind::kList;
  static std::string Print(const Type& list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) out += ' ';
      out += list[i] ? "&" + list[i]->FieldsText() : "<nil>";
    }
    return out + "]";
  }
};
template <>
struct PayloadOf<Text> {
  using Type = std::string;
  static constexpr auto kKind = runtime::PayloadKind::kText;
  static std::string Print(const std::string& s) { return s; }
};
template <>
struct PayloadOf<Sink> {
  using Type = io::Writer*;
  static constexpr auto kKind = runtime::PayloadKind::kSink;
  static std::string Print(io::Writer* /*w*/) { return "<byte sink>"; }
};
template <>
struct PayloadOf<NoPayload> {
  static constexpr auto kKind = runtime::PayloadKind::kNone;
};

namespace detail {
// "[METHOD template][status] <id><suffix>", then two blanks and the payload
// when there is one, else one blank.
std::string ReplyText(OperationID op, int status, std::string_view suffix,
                      const std::string* payload);

template <OperationID O, int S, class P>
std::string RecordText(const typename PayloadOf<P>::Type& payload) {
  std::string p = PayloadOf<P>::Print(payload);
  return ReplyText(O, S, StatusName(S), &p);
}
}  // namespace detail

// A success record.
template <OperationID O, int S, class P>
struct Reply {
  static constexpr OperationID kOperation = O;
  static constexpr int kStatus = S;
  using PayloadMarker = P;

  typename PayloadOf<P>::Type Payload{};
  const typename PayloadOf<P>::Type& GetPayload() const { return Payload; }
  std::string Error() const { return detail::RecordText<O, S, P>(Payload); }
};
template <OperationID O, int S>
struct Reply<O, S, NoPayload> {
  static constexpr OperationID kOperation = O;
  static constexpr int kStatus = S;
  using PayloadMarker = NoPayload;

  std::string Error() const { return detail::ReplyText(O, S, StatusName(S), nullptr); }
};

// The record of a declared error status.
template <OperationID O, int S, class P>
class ErrorReply : public errors::ErrorBase {
 public:
  static constexpr OperationID kOperation = O;
  static constexpr int kStatus = S;
  using PayloadMarker = P;

  typename PayloadOf<P>::Type Payload{};
  const typename PayloadOf<P>::Type& GetPayload() const { return Payload; }
  std::string Error() const { return detail::RecordText<O, S, P>(Payload); }
  std::string Text() const override { return Error(); }
};

// The record of every status the operation does not declare.
template <OperationID O>
class DefaultReply : public errors::ErrorBase {
 public:
  static constexpr OperationID kOperation = O;

  explicit DefaultReply(int code) : status_code_(code) {}

  models::Error Payload;
  const models::Error& GetPayload() const { return Payload; }
  int Code() const { return status_code_; }
  std::string Error() const {
    std::string p = "&" + Payload.FieldsText();
    return detail::ReplyText(O, status_code_, " default", &p);
  }
  std::string Text() const override { return Error(); }

 private:
  int status_code_;
};

// The record of status S: a result for 2xx, an error otherwise.
template <OperationID O, int S, class P>
using Response = std::conditional_t<S / 100 == 2, Reply<O, S, P>, ErrorReply<O, S, P>>;

// The result of an operation with two success statuses: exactly one is set.
template <class OK, class Created>
struct EitherSuccess {
  std::optional<OK> ok;
  std::optional<Created> created;
};

}  // namespace ostrel::client::operations

// Parameters records: each operation's path, query and body values with
// the timeout, context and HTTP client of the call. A record is declared by
// its fields in writing order; the field's C++ type gives its kind:
//
//   std::string            path value, always written
//   Opt<bool>              query boolean, written when present
//   Opt<std::string>       query text, written when present and not empty
//   Opt<models::DateTime>  query date-time, written when present
//   Opt<Record>            JSON body, sent when present
//   models::AnyValue       free JSON body, sent when it holds a value
//
// The names on the wire come from the operation's descriptor.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/client/operations/ids.h"
#include "ostrel/client/runtime/request.h"
#include "ostrel/models/record.h"
#include "platform/context/context.h"

namespace http {
class Client;
}

namespace ostrel::client::operations {

template <class T>
using Opt = std::optional<T>;

// The fields every parameters record has after its own. A record built
// field by field has a zero timeout, which only matters without a context.
template <class Self>
struct CommonParams {
  std::chrono::milliseconds timeout{0};
  // Absent: the call runs under the timeout. Present: the call ends with
  // it and the timeout is not used.
  std::optional<context::Context> Context;
  // nullptr: the transport's own client.
  const http::Client* HTTPClient = nullptr;

  Self& WithTimeout(std::chrono::milliseconds t) {
    timeout = t;
    return static_cast<Self&>(*this);
  }
  void SetTimeout(std::chrono::milliseconds t) { timeout = t; }
  Self& WithContext(context::Context ctx) {
    Context = std::move(ctx);
    return static_cast<Self&>(*this);
  }
  void SetContext(context::Context ctx) { Context = std::move(ctx); }
  Self& WithHTTPClient(const http::Client* client) {
    HTTPClient = client;
    return static_cast<Self&>(*this);
  }
  void SetHTTPClient(const http::Client* client) { HTTPClient = client; }
};

namespace detail {

runtime::ParamValue ValueOf(const std::string& path);
runtime::ParamValue ValueOf(const Opt<bool>& query);
runtime::ParamValue ValueOf(const Opt<std::string>& query);
runtime::ParamValue ValueOf(const Opt<models::DateTime>& query);
runtime::ParamValue ValueOf(const models::AnyValue& body);

template <class T>
errors::Result<std::string> EncodeRecord(const void* body) {
  return static_cast<const T*>(body)->ToJSON(false);
}

template <models::Model T>
runtime::ParamValue ValueOf(const Opt<T>& body) {
  return {runtime::ParamKind::kBodyRecord,
          body.has_value(),
          {},
          body ? &*body : nullptr,
          &EncodeRecord<T>};
}

// The timeout, then the values by the operation's parameter list.
errors::Error Write(OperationID op, std::chrono::milliseconds timeout,
                    const std::vector<runtime::ParamValue>& values, runtime::ClientRequest& req);

}  // namespace detail

#define TOLV_PARAM_MEMBER_(type, name) \
  type name{};                         \
  Self& With##name(type value) {       \
    name = std::move(value);           \
    return *this;                      \
  }                                    \
  void Set##name(type value) { name = std::move(value); }
#define TOLV_PARAM_VALUE_(type, name) ::ostrel::client::operations::detail::ValueOf(name),

// Declares `Record`, the parameters of `Operation`, with `New<Record>()`,
// which gives the default 30-second timeout and nothing else.
#define TOLV_PARAMS(Record, Operation, FIELDS)                                                \
  struct Record : ::ostrel::client::operations::CommonParams<Record> {                        \
    using Self = Record;                                                                      \
    static constexpr ::ostrel::client::operations::OperationID kOperation =                   \
        ::ostrel::client::operations::OperationID::k##Operation;                              \
    FIELDS(TOLV_PARAM_MEMBER_)                                                                \
    std::vector<::ostrel::client::runtime::ParamValue> Values() const {                       \
      return {FIELDS(TOLV_PARAM_VALUE_)};                                                     \
    }                                                                                         \
    ::errors::Error WriteToRequest(::ostrel::client::runtime::ClientRequest& r,               \
                                   const ::ostrel::models::FormatRegistry* = nullptr) const { \
      return ::ostrel::client::operations::detail::Write(kOperation, timeout, Values(), r);   \
    }                                                                                         \
  };                                                                                          \
  inline Record New##Record() {                                                               \
    Record p;                                                                                 \
    p.SetTimeout(::ostrel::client::runtime::kDefaultTimeout);                                 \
    return p;                                                                                 \
  }

}  // namespace ostrel::client::operations

// Reading an operation's reply: media types, the consumers chosen by them,
// the targets they fill, and the runtime's own errors.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/http/http.h"
#include "platform/io/io.h"

namespace ostrel::client::runtime {

// A parsed media type: the type lower-cased, parameter names lower-cased.
struct MediaType {
  std::string type;
  std::map<std::string, std::string> params;
};
errors::Result<MediaType> ParseMediaType(std::string_view text);

enum class ConsumerKind { kJSON, kXML, kText, kCSV, kByteStream };
// The consumer registered for a media type, if any.
std::optional<ConsumerKind> ConsumerFor(std::string_view media_type);

// A reply body: the stream from the server, or its bytes once read whole.
// Whole reads are bounded so a server cannot make the client hold an
// endless reply in memory; streamed copies are not.
class ReplyBody {
 public:
  static constexpr size_t kLimit = size_t{64} << 20;

  explicit ReplyBody(http::Body* stream) : stream_(stream) {}
  errors::Result<std::string> All();
  // Copies what is left into w as it arrives.
  errors::Error CopyTo(io::Writer& w);
  // True once the body was read whole.
  bool buffered() const { return data_.has_value(); }

 private:
  http::Body* stream_;
  std::optional<std::string> data_;
};

// What a consumer fills. Reading from JSON is what every target does;
// text, bytes and streaming are for the targets that can take them.
class Target {
 public:
  virtual ~Target() = default;
  virtual errors::Error FromJSON(std::string_view body) = 0;
  // Unsupported unless overridden.
  virtual errors::Error FromText(std::string_view body);
  virtual errors::Error FromBytes(std::string_view body);
  // A byte sink the body streams into, or nullptr.
  virtual io::Writer* Sink() { return nullptr; }
  // The target's value and type, for a consumer's refusal.
  virtual std::string Describe() const = 0;
};

// Lets the consumer of kind fill target from body. An empty JSON or XML
// body reports the end of input (json::IsEndOfInput), which readers accept
// as an empty payload.
errors::Error Consume(ConsumerKind kind, ReplyBody& body, Target& target);

// An error of the runtime that carries the reply: "<operation> (status
// <code>): <JSON of the response>".
class APIError : public errors::ErrorBase {
 public:
  APIError(std::string operation, int code, std::string response_json, errors::Error response = {})
      : operation_(std::move(operation)),
        code_(code),
        response_json_(std::move(response_json)),
        response_(std::move(response)) {}
  std::string Text() const override;

  const std::string& operation() const { return operation_; }
  int code() const { return code_; }
  // The reply record behind it, when there is one (the Default record of
  // an unexpected success).
  const errors::Error& response() const { return response_; }

 private:
  std::string operation_;
  int code_;
  std::string response_json_;
  errors::Error response_;
};

// A reply body that could not be read into its record:
// "cannot read the reply of <operation id> (status <code>): <cause>".
class ReplyDecodeError : public errors::ErrorBase {
 public:
  ReplyDecodeError(std::string_view operation_id, int code, errors::Error cause)
      : operation_id_(operation_id), code_(code), cause_(std::move(cause)) {}
  std::string Text() const override;
  errors::Error Cause() const override { return cause_; }
  int code() const { return code_; }

 private:
  std::string operation_id_;
  int code_;
  errors::Error cause_;
};

}  // namespace ostrel::client::runtime

// Reading the service's answers: the JSON envelope and its records.
#pragma once

#include <functional>

#include "identity/identity.h"
#include "platform/json/json.h"

namespace identity::internal {

struct Envelope {
  int64_t status = 0;
  std::optional<OperationError> error;
};

// Decodes the envelope's "result" into the exchange's record.
using ResultDecoder = std::function<errors::Error(const json::Value& result)>;

// The envelope of an answer: the transport error unchanged; "failed to parse
// operation response status <code>" when the content type does not contain
// "json"; the body's read error; "server response deserialization error:
// <reason>" for a body that is no envelope. The HTTP status is not looked at
// again once the body has been read.
errors::Result<Envelope> ParseOperationResponse(errors::Result<http::Response> reply,
                                                const ResultDecoder& decode_result);

// The envelope's error, or an empty one.
OperationError ErrorOf(const Envelope& e);

errors::Error DecodeUser(const json::Value& v, User& user);
// The record's text field (null or absent: unchanged).
errors::Error DecodeString(const json::Value& object, std::string_view key, std::string& out);
// The same for a member found with json::Fields (nullptr: absent).
errors::Error DecodeText(const json::Value* v, std::string_view field, std::string& out);

// A URL as an error may show it: scheme, host and path only, with each
// secret (raw or escaped) replaced, so no one-time code or e-mail address
// reaches a message.
std::string RedactURL(std::string_view url, const std::vector<std::string>& secrets);
// The error with the URL of a failed request redacted; other errors as
// they are.
errors::Error RedactRequestError(errors::Error err, const std::vector<std::string>& secrets);

}  // namespace identity::internal

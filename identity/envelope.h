// Reading the service's answers: the JSON envelope and its records, from
// the text of an answer's body.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "identity/identity.h"
#include "platform/json/json.h"

namespace identity::internal {

struct Envelope {
  int64_t status = 0;
  std::optional<OperationError> error;
};

// Decodes the envelope's "result" into the exchange's record.
using ResultDecoder = std::function<errors::Error(const json::Value& result)>;

// The envelope in a body: "server response deserialization error:
// <reason>" for a body that is no envelope.
errors::Result<Envelope> DecodeOperationResponse(std::string_view body,
                                                 const ResultDecoder& decode_result);

// The envelope's error, or an empty one.
OperationError ErrorOf(const Envelope& e);

errors::Error DecodeUser(const json::Value& v, User& user);
// The record's text field (null or absent: unchanged).
errors::Error DecodeString(const json::Value& object, std::string_view key, std::string& out);
// The same for a member found with json::Fields (nullptr: absent).
errors::Error DecodeText(const json::Value* v, std::string_view field, std::string& out);

// What each exchange's answer body says, the envelope's status deciding.
errors::Result<AuthenticationCode> SignInAnswer(std::string_view body);
errors::Result<SignUpInstructions> SignUpAnswer(std::string_view body);
errors::Result<AccessToken> TokenAnswer(std::string_view body);
errors::Result<std::optional<User>> MeAnswer(std::string_view body);

}  // namespace identity::internal

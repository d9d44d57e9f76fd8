// The identity file: the access token the user signed in with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "identity/identity.h"
#include "platform/errors/result.h"

namespace identity {

// The sign-in state: no token means not signed in; a token with an empty
// text still counts as signed in. JSON key "access_token".
struct State {
  std::optional<identity::AccessToken> AccessToken;
};

// The identity file's text for a state: indented, no line end at the end.
std::string SerializeState(const State& state);
// Reads the identity file's text; "corrupt identity state: <path>: <reason>"
// when it is not JSON of that form (the reason says where, never what the
// file holds).
errors::Result<State> ParseState(std::string_view data, std::string_view path);

}  // namespace identity

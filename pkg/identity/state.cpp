/*
 * Turns the sign-in state into JSON text and back. Reading goes from the outside in: the document,
 * the token object, then its text, each checked for its type before use. A null on the way is no
 * error, while a wrong type ends the read with the path and the reason wrapped in.
 */
#include "pkg/identity/state.h"

#include "platform/json/json.h"

namespace identity {

std::string SerializeState(const State& state) {
  json::Value token;
  if (state.AccessToken) {
    token = json::Value::Object({{"token", json::Value::String(state.AccessToken->Token)}});
  }
  return json::WriteIndented(json::Value::Object({{"access_token", std::move(token)}}), " ", " ",
                             /*escape_html=*/true);
}

errors::Result<State> ParseState(std::string_view data, std::string_view path) {
  auto corrupt = [&](errors::Error why) {
    return errors::Wrap(errors::Wrap(std::move(why), std::string(path)), "corrupt identity state");
  };
  auto doc = json::Parse(data, {.empty_is_end_of_input = false, .skip_bom = true});
  if (!doc.ok()) return corrupt(doc.error());
  State state;
  if (doc->is_null()) return state;
  if (!doc->is_object()) {
    return corrupt(
        errors::Errorf("cannot unmarshal {} into the identity state", json::TypeName(*doc)));
  }
  const auto* token = json::Field(*doc, "access_token");
  if (token == nullptr || token->is_null()) return state;
  if (!token->is_object()) return corrupt(json::UnmarshalError(*token, "access_token", "object"));
  // Set before the text is looked up, so {"access_token":{}} yields a token with empty text,
  // whereas {"access_token":null} has already returned above with none.
  state.AccessToken = identity::AccessToken{};
  if (const auto* text = json::Field(*token, "token"); text && !text->is_null()) {
    if (!text->is_string()) {
      return corrupt(json::UnmarshalError(*text, "access_token.token", "string"));
    }
    state.AccessToken->Token = text->text();
  }
  return state;
}

}  // namespace identity

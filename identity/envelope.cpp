#include "identity/envelope.h"

#include <fmt/core.h>

#include <tuple>

#include "platform/civil/rfc3339.h"
#include "platform/urls/urls.h"

namespace identity {

std::string OperationErr::Text() const {
  std::string out = OpErr.message + ": ";
  for (const auto& [name, texts] : OpErr.fields) {
    out += name + ": ";
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ", ";
      out += texts[i];
    }
  }
  return out;
}

namespace internal {

namespace {

errors::Error DecodeOperationError(const json::Value& v, OperationError& op) {
  if (!v.is_object()) return json::UnmarshalError(v, "error", "object");
  auto [domain, message, fields] = json::Fields(v, {"domain", "message", "fields"});
  if (auto err = DecodeText(domain, "domain", op.domain)) return err;
  if (auto err = DecodeText(message, "message", op.message)) return err;
  if (fields == nullptr || fields->is_null()) return {};
  if (!fields->is_object()) return json::UnmarshalError(*fields, "error.fields", "object");
  for (const auto& [name, texts] : fields->members()) {
    // A repeated name: the later list replaces the earlier one.
    auto& out = op.fields[name];
    out.clear();
    if (texts.is_null()) continue;
    if (!texts.is_array()) return json::UnmarshalError(texts, "error.fields", "array");
    for (const auto& t : texts.items()) {
      if (!t.is_string() && !t.is_null()) return json::UnmarshalError(t, "error.fields", "string");
      out.push_back(t.is_string() ? t.text() : "");
    }
  }
  return {};
}

errors::Error DecodeEnvelope(const json::Value& doc, Envelope& e, const ResultDecoder& decode) {
  if (doc.is_null()) return {};
  if (!doc.is_object()) {
    return errors::Errorf("cannot unmarshal {} into the operation response", json::TypeName(doc));
  }
  auto [status, error, result] = json::Fields(doc, {"status", "error", "result"});
  if (status && !status->is_null()) {
    if (status->type() != json::Value::Type::kNumber) {
      return json::UnmarshalError(*status, "status", "int");
    }
    auto n = json::ToInt64(status->text());
    if (!n.ok()) return json::UnmarshalError(*status, "status", "int");
    e.status = *n;
  }
  if (error && !error->is_null()) {
    OperationError op;
    if (auto bad = DecodeOperationError(*error, op)) return bad;
    e.error = std::move(op);
  }
  if (result && !result->is_null()) {
    if (!result->is_object()) return json::UnmarshalError(*result, "result", "object");
    if (decode) return decode(*result);
  }
  return {};
}

// A token goes into an Authorization header and the identity file: only a
// bounded run of visible ASCII can do both unchanged. The text never shows
// the token itself.
errors::Error CheckToken(std::string_view token) {
  constexpr size_t kMaxToken = 16 * 1024;
  if (token.empty()) return errors::New("the identity service handed out an empty token");
  if (token.size() > kMaxToken) {
    return errors::Errorf(
        "the identity service handed out a token of {} bytes, more than the 16 KiB allowed",
        token.size());
  }
  for (size_t i = 0; i < token.size(); ++i) {
    auto c = static_cast<unsigned char>(token[i]);
    if (c <= 0x20 || c >= 0x7F) {
      return errors::Errorf(
          "the identity service handed out a token with a character that is not printable "
          "ASCII at offset {}",
          i);
    }
  }
  return {};
}

}  // namespace

errors::Error DecodeText(const json::Value* v, std::string_view field, std::string& out) {
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return json::UnmarshalError(*v, field, "string");
  out = v->text();
  return {};
}

errors::Error DecodeString(const json::Value& object, std::string_view key, std::string& out) {
  return DecodeText(json::Field(object, key), key, out);
}

errors::Error DecodeUser(const json::Value& v, User& user) {
  if (!v.is_object()) return json::UnmarshalError(v, "user", "object");
  // One pass over the members, however many there are.
  auto [id, email, first, last, created, props] =
      json::Fields(v, {"id", "email", "firstName", "lastName", "createdAt", "properties"});
  for (auto [field, key, out] : {std::tuple{id, "id", &user.id},
                                 {email, "email", &user.email},
                                 {first, "firstName", &user.firstName},
                                 {last, "lastName", &user.lastName}}) {
    if (auto err = DecodeText(field, key, *out)) return err;
  }
  if (created && !created->is_null()) {
    if (!created->is_string()) return json::UnmarshalError(*created, "createdAt", "string");
    auto t = civil::ParseRFC3339(created->text());
    if (!t.ok()) return errors::Wrap(t.error(), "createdAt");
    user.createdAt = *t;
  }
  if (props && !props->is_null()) {
    if (!props->is_object()) return json::UnmarshalError(*props, "properties", "object");
    for (const auto& [k, val] : props->members()) {
      if (!val.is_string() && !val.is_null()) {
        return json::UnmarshalError(val, "properties", "string");
      }
      user.properties.insert_or_assign(k, val.is_string() ? val.text() : "");
    }
  }
  return {};
}

errors::Result<Envelope> DecodeOperationResponse(std::string_view body,
                                                 const ResultDecoder& decode_result) {
  auto doc = json::Parse(body, {.empty_is_end_of_input = false});
  Envelope e;
  errors::Error err = doc.ok() ? DecodeEnvelope(*doc, e, decode_result) : doc.error();
  if (err) return errors::Wrap(err, "server response deserialization error");
  return e;
}

OperationError ErrorOf(const Envelope& e) { return e.error.value_or(OperationError{}); }

errors::Result<AuthenticationCode> SignInAnswer(std::string_view body) {
  std::string redirect;
  auto env = DecodeOperationResponse(body, [&](const json::Value& r) {
    return DecodeString(r, "authenticatedRedirectURI", redirect);
  });
  if (!env.ok()) return env.error();
  switch (env->status) {
    case 201: {
      auto u = urls::Parse(redirect);
      if (!u.ok()) {
        return errors::Wrap(u.error(),
                            "something went wrong while parsing the authorization redirect uri");
      }
      auto values = urls::ParseQuery(u->raw_query);
      auto it = values.find("code");
      return AuthenticationCode{it == values.end() || it->second.empty() ? "" : it->second[0]};
    }
    case 401:
      return errors::Error::Make<ErrCredentialsRejected>(ErrorOf(*env).message);
    case 403:
      return errors::Error::Make<ErrPendingActivation>(ErrorOf(*env).message);
    default:
      return errors::Error::Make<OperationErr>(ErrorOf(*env));
  }
}

errors::Result<SignUpInstructions> SignUpAnswer(std::string_view body) {
  std::string instructions;
  auto env = DecodeOperationResponse(
      body, [&](const json::Value& r) { return DecodeString(r, "instructions", instructions); });
  if (!env.ok()) return env.error();
  switch (env->status) {
    case 201:
      return SignUpInstructions{instructions};
    case 409:
      return errors::Error::Make<EmailTakenErr>(ErrorOf(*env).message);
    default:
      return errors::Error::Make<OperationErr>(ErrorOf(*env));
  }
}

errors::Result<AccessToken> TokenAnswer(std::string_view body) {
  std::string token;
  auto env = DecodeOperationResponse(
      body, [&](const json::Value& r) { return DecodeString(r, "token", token); });
  if (!env.ok()) return env.error();
  switch (env->status) {
    case 200:
      if (auto err = CheckToken(token)) return err;
      return AccessToken{token};
    case 404:
      return errors::Error::Make<ErrInvalidAuthenticationCode>(ErrorOf(*env).message);
    default:
      return errors::Error::Make<OperationErr>(ErrorOf(*env));
  }
}

errors::Result<std::optional<User>> MeAnswer(std::string_view body) {
  User user;
  auto env = DecodeOperationResponse(body, [&](const json::Value& r) -> errors::Error {
    const auto* u = json::Field(r, "user");
    if (u == nullptr || u->is_null()) return {};
    return DecodeUser(*u, user);
  });
  if (!env.ok()) return env.error();
  switch (env->status) {
    case 200:
      return std::optional<User>(std::move(user));
    case 401:
      return std::optional<User>();
    default:
      return errors::Error::Make<OperationErr>(ErrorOf(*env));
  }
}

}  // namespace internal

}  // namespace identity

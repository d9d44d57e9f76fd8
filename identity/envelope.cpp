#include "identity/envelope.h"

#include <fmt/format.h>

#include <tuple>

#include "platform/civil/rfc3339.h"
#include "platform/urls/urls.h"

namespace identity::internal {

namespace {

// Answers are small; a body past this is no envelope of this service.
constexpr size_t kMaxBody = 16 << 20;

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

// Every form a secret may take inside a URL.
std::vector<std::string> Forms(const std::string& secret) {
  return {EscapeSegment(secret), urls::QueryEscape(secret), urls::PathEscape(secret), secret};
}

void ReplaceAll(std::string& s, const std::string& what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) {
    s.replace(at, what.size(), with);
  }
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

errors::Result<Envelope> ParseOperationResponse(errors::Result<http::Response> reply,
                                                const ResultDecoder& decode_result) {
  if (!reply.ok()) return reply.error();
  http::Response& resp = *reply;
  if (resp.headers.Get("Content-Type").find("json") == std::string::npos) {
    (void)resp.body->Close();
    return errors::Errorf("failed to parse operation response status {}", resp.status_code);
  }
  auto body = http::ReadBody(resp, kMaxBody);
  if (!body.ok()) return body.error();
  auto doc = json::Parse(*body, {.empty_is_end_of_input = false});
  Envelope e;
  errors::Error err = doc.ok() ? DecodeEnvelope(*doc, e, decode_result) : doc.error();
  if (err) return errors::Wrap(err, "server response deserialization error");
  return e;
}

OperationError ErrorOf(const Envelope& e) { return e.error.value_or(OperationError{}); }

std::string RedactURL(std::string_view raw, const std::vector<std::string>& secrets) {
  auto u = urls::Parse(raw);
  std::string shown;
  if (u.ok()) {
    shown = u->scheme.empty() ? u->raw_path : u->scheme + "://" + u->host + u->raw_path;
  } else {
    shown = std::string(raw.substr(0, raw.find_first_of("?#")));
  }
  for (const auto& secret : secrets) {
    for (const auto& form : Forms(secret)) ReplaceAll(shown, form, "<redacted>");
  }
  return shown;
}

errors::Error RedactRequestError(errors::Error err, const std::vector<std::string>& secrets) {
  if (!err.Is<http::RequestError>()) return err;
  const auto* re = err.As<http::RequestError>();
  return errors::Error::Make<http::RequestError>(re->method(), RedactURL(re->url(), secrets),
                                                 re->Cause(), re->refused_redirect());
}

}  // namespace identity::internal

#include "identity/envelope.h"

#include <fmt/format.h>

#include "platform/civil/rfc3339.h"
#include "platform/urls/urls.h"

namespace identity::internal {

namespace {

// Answers are small; a body past this is no envelope of this service.
constexpr size_t kMaxBody = 16 << 20;

errors::Error Mismatch(const jsontext::Value& v, std::string_view field, std::string_view want) {
  return errors::Errorf("cannot unmarshal {} into field {} of type {}", jsontext::TypeName(v),
                        field, want);
}

errors::Error DecodeOperationError(const jsontext::Value& v, OperationError& op) {
  if (!v.is_object()) return Mismatch(v, "error", "object");
  if (auto err = DecodeString(v, "domain", op.domain)) return err;
  if (auto err = DecodeString(v, "message", op.message)) return err;
  const auto* fields = jsontext::Field(v, "fields");
  if (fields == nullptr || fields->is_null()) return {};
  if (!fields->is_object()) return Mismatch(*fields, "error.fields", "object");
  for (const auto& [name, texts] : fields->items()) {
    auto& out = op.fields[name];
    if (texts.is_null()) continue;
    if (!texts.is_array()) return Mismatch(texts, "error.fields", "array");
    for (const auto& t : texts) {
      if (!t.is_string() && !t.is_null()) return Mismatch(t, "error.fields", "string");
      out.push_back(t.is_string() ? t.get<std::string>() : "");
    }
  }
  return {};
}

errors::Error DecodeEnvelope(const jsontext::Value& doc, Envelope& e, const ResultDecoder& decode) {
  if (doc.is_null()) return {};
  if (!doc.is_object()) {
    return errors::Errorf("cannot unmarshal {} into the operation response",
                          jsontext::TypeName(doc));
  }
  if (const auto* status = jsontext::Field(doc, "status"); status && !status->is_null()) {
    if (status->is_number_unsigned()) {
      if (status->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        return Mismatch(*status, "status", "int");
      }
      e.status = static_cast<int64_t>(status->get<uint64_t>());
    } else if (status->is_number_integer()) {
      e.status = status->get<int64_t>();
    } else {
      return Mismatch(*status, "status", "int");
    }
  }
  if (const auto* err = jsontext::Field(doc, "error"); err && !err->is_null()) {
    OperationError op;
    if (auto bad = DecodeOperationError(*err, op)) return bad;
    e.error = std::move(op);
  }
  if (const auto* result = jsontext::Field(doc, "result"); result && !result->is_null()) {
    if (!result->is_object()) return Mismatch(*result, "result", "object");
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

errors::Error DecodeString(const jsontext::Value& object, std::string_view key, std::string& out) {
  const auto* v = jsontext::Field(object, key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return Mismatch(*v, key, "string");
  out = v->get<std::string>();
  return {};
}

errors::Error DecodeUser(const jsontext::Value& v, User& user) {
  if (!v.is_object()) return Mismatch(v, "user", "object");
  for (auto [key, out] : {std::pair{"id", &user.id},
                          {"email", &user.email},
                          {"firstName", &user.firstName},
                          {"lastName", &user.lastName}}) {
    if (auto err = DecodeString(v, key, *out)) return err;
  }
  std::string created;
  if (auto err = DecodeString(v, "createdAt", created)) return err;
  if (jsontext::Field(v, "createdAt") && jsontext::Field(v, "createdAt")->is_string()) {
    auto t = civil::ParseRFC3339(created);
    if (!t.ok()) return errors::Wrap(t.error(), "createdAt");
    user.createdAt = *t;
  }
  if (const auto* props = jsontext::Field(v, "properties"); props && !props->is_null()) {
    if (!props->is_object()) return Mismatch(*props, "properties", "object");
    for (const auto& [k, val] : props->items()) {
      if (!val.is_string() && !val.is_null()) return Mismatch(val, "properties", "string");
      user.properties[k] = val.is_string() ? val.get<std::string>() : "";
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
  auto doc = jsontext::Parse(*body);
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

// The JSON of replies and the reading of requests.
#include "platform/civil/rfc3339.h"
#include "tests/fake/state/store.h"

namespace fake::state {

// ---- replies ----

Obj& Obj::Set(std::string key, json::Value v) {
  // Appended without a search for the key, so setting the same key twice leaves two entries in
  // members_, in call order.
  members_.emplace_back(std::move(key), std::move(v));
  return *this;
}

Obj& Obj::Num(std::string key, double v) {
  auto text = json::FormatNumber(v);
  // A number that cannot be formatted goes out as 0, so the key is still in the reply.
  return Set(std::move(key), json::Value::Number(text.ok() ? *text : "0"));
}

Obj& Obj::At(std::string key, Time t) { return Str(std::move(key), FormatTime(t)); }

Obj& Obj::Texts(std::string key, const std::optional<std::vector<std::string>>& v) {
  return Set(std::move(key), v ? TextList(*v) : json::Value());
}

json::Value TextList(const std::vector<std::string>& v) {
  std::vector<json::Value> items;
  for (const auto& s : v) items.push_back(json::Value::String(s));
  return json::Value::Array(std::move(items));
}

std::string FormatTime(Time t) {
  // Whole seconds: what the platform stores.
  auto secs = std::chrono::time_point_cast<std::chrono::seconds>(t);
  // The cast drops the fraction: 12:00:01.900 is written as 12:00:01. Offset 0 gives the time in
  // UTC.
  return civil::FormatRFC3339(civil::AtOffset(secs, 0));
}

Reply Send(int status, const json::Value& v) { return Reply::Json(status, json::Write(v)); }

Reply Fail(int status, std::string_view message) {
  return Send(status, Obj().Int("code", status).Str("message", std::string(message)).Done());
}

Reply FailParam(int status, std::string_view message, std::string_view param) {
  return Send(status, Obj()
                          .Int("code", status)
                          .Str("message", std::string(message))
                          .Str("param", std::string(param))
                          .Done());
}

// The text goes out as a JSON string, so ok is sent as "ok", with its quotes.
Reply SendText(int status, std::string_view text) {
  return Send(status, json::Value::String(std::string(text)));
}

// An empty object rather than an empty body, so that a client parsing the reply as JSON succeeds.
Reply Done() { return Reply::Json(200, "{}"); }

// ---- requests ----

const std::string& Request::Path(const std::string& name) const {
  // Static, because a reference to it is returned and must outlive the call.
  static const std::string kNone;
  auto it = call.path_params.find(name);
  return it == call.path_params.end() ? kNone : it->second;
}

// Only the first value counts: true followed by false gives true. Other spellings, such as 1 or
// TRUE, read the same as an absent key.
std::optional<bool> Request::QueryBool(const std::string& key) const {
  auto it = query.find(key);
  if (it == query.end() || it->second.empty()) return std::nullopt;
  if (it->second.front() == "true") return true;
  if (it->second.front() == "false") return false;
  return std::nullopt;
}

// Keeps a pointer to body, which must outlive this object. A null body is accepted and reads as
// one without fields.
Fields::Fields(const json::Value& body) : body_(&body) {
  if (!body.is_null() && !body.is_object()) wrong_ = "the request body must be a JSON object";
}

const json::Value* Fields::Get(std::string_view key) const {
  if (!body_->is_object()) return nullptr;
  const json::Value* found = nullptr;
  for (const auto& [k, v] : body_->members()) {
    if (k == key) found = &v;  // a later duplicate wins
  }
  // An explicit null reads as absent, even after an earlier value: {"a":1,"a":null} has no a.
  return found && !found->is_null() ? found : nullptr;
}

void Fields::Wrong(std::string_view key, std::string_view want) {
  // The first mistake is kept; later ones do not overwrite it.
  if (wrong_.empty()) wrong_ = std::string(key) + " must be " + std::string(want);
}

bool Fields::Has(std::string_view key) const { return Get(key) != nullptr; }

// Like the other typed getters, gives nullopt both for an absent field and for one of the wrong
// type; only the latter sets wrong_, so callers need Error() to tell them apart.
std::optional<std::string> Fields::Text(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    Wrong(key, "a text");
    return std::nullopt;
  }
  return v->text();
}

std::optional<bool> Fields::Bool(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (v->type() != json::Value::Type::kBool) {
    Wrong(key, "a boolean");
    return std::nullopt;
  }
  return v->boolean();
}

std::optional<double> Fields::Number(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (v->type() == json::Value::Type::kNumber) {
    // A number that does not convert to a double falls through to the same error as a wrong type.
    if (auto d = json::ToDouble(v->text()); d.ok()) return *d;
  }
  Wrong(key, "a number");
  return std::nullopt;
}

std::optional<std::vector<std::string>> Fields::Texts(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  std::vector<std::string> out;
  bool ok = v->is_array();
  if (ok) {
    for (const auto& item : v->items()) {
      // One item that is not a string refuses the whole list: ["a", 1] gives nullopt, not ["a"].
      if (!item.is_string()) ok = false;
      out.push_back(item.text());
    }
  }
  if (!ok) {
    Wrong(key, "a list of texts");
    return std::nullopt;
  }
  return out;
}

std::optional<json::Value> Fields::Object(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (!v->is_object()) {
    Wrong(key, "an object");
    return std::nullopt;
  }
  return *v;
}

std::optional<json::Value> Fields::Array(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    Wrong(key, "a list");
    return std::nullopt;
  }
  return *v;
}

// Speaks only for the fields read so far, so call it after the getters and before acting on their
// values.
std::optional<Reply> Fields::Error() const {
  if (wrong_.empty()) return std::nullopt;
  return Fail(400, wrong_);
}

}  // namespace fake::state

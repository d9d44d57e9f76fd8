// The non-template parts of the parameters and reply families.
#include <fmt/core.h>

#include "ostrel/client/operations/params.h"
#include "ostrel/client/operations/reading.h"
#include "ostrel/client/operations/replies.h"

namespace ostrel::client::operations {

namespace detail {

runtime::ParamValue ValueOf(const std::string& path) {
  // A path value is marked present even when the string is empty.
  return {runtime::ParamKind::kPath, true, path};
}

runtime::ParamValue ValueOf(const Opt<bool>& query) {
  // Presence is kept apart from the text, so false is sent on as present with "false" and only an
  // unset option is absent.
  return {runtime::ParamKind::kQueryBool, query.has_value(),
          query ? (*query ? "true" : "false") : ""};
}

runtime::ParamValue ValueOf(const Opt<std::string>& query) {
  return {runtime::ParamKind::kQueryText, query.has_value(), query.value_or("")};
}

runtime::ParamValue ValueOf(const Opt<models::DateTime>& query) {
  return {runtime::ParamKind::kQueryDateTime, query.has_value(),
          query ? models::FormatDateTime(*query) : ""};
}

namespace {
errors::Result<std::string> EncodeAny(const void* body) {
  // The cast is valid only for a pointer to models::AnyValue, which is what the ValueOf below
  // pairs this function with.
  return static_cast<const models::AnyValue*>(body)->ToJSON(false);
}
}  // namespace

runtime::ParamValue ValueOf(const models::AnyValue& body) {
  // The body is borrowed by address and encoded later through EncodeAny, so it must outlive the
  // returned value.
  return {runtime::ParamKind::kBodyAny, body.HasValue(), {}, &body, &EncodeAny};
}

errors::Error Write(OperationID op, std::chrono::milliseconds timeout,
                    const std::vector<runtime::ParamValue>& values, runtime::ClientRequest& req) {
  // A rejected timeout returns before any parameter is written.
  if (auto err = req.SetTimeout(timeout)) return err;
  return runtime::WriteParams(Descriptor(op).params, values, req);
}

std::string ReplyText(OperationID op, int status, std::string_view suffix,
                      const std::string* payload) {
  const auto& d = Descriptor(op);
  std::string head =
      fmt::format("[{} {}][{}] {}{}", d.method, d.path_template, status, d.id, suffix);
  // A DeleteServiceOK text thus ends in "OK" and one blank, while a 404 with a payload reads
  // "NotFound", two blanks, then the payload.
  return payload ? head + "  " + *payload : head + " ";
}

errors::Error HoldRecord(errors::ErrorBase* record) {
  // Ownership passes here; the caller's raw pointer stays usable only while a handle to the record
  // lives.
  return errors::Error(std::shared_ptr<const errors::ErrorBase>(record));
}

errors::Result<std::any> ReadDefaultPayload(runtime::ReadInput& in, errors::Error record,
                                            models::Error& payload) {
  if (auto err = ReadPayload<models::Error>(in, payload)) return err;
  // An undeclared 404 is returned as the error itself; an undeclared 204 falls through and is
  // wrapped as a value.
  if (in.status / 100 != 2) return record;
  auto json = payload.MarshalBinary();
  // A payload that cannot be encoded still yields well-formed text, {"Payload":{}}.
  std::string text = json.ok() ? *json : "{}";
  return std::any(
      runtime::UnexpectedSuccess{std::move(record), in.status, "{\"Payload\":" + text + "}"});
}

errors::Error TextTarget::FromJSON(std::string_view body) {
  auto v = json::Parse(body, kStreamRead);
  if (!v.ok()) return v.error();
  // A JSON null succeeds and leaves the text as it was.
  if (v->is_null()) return {};
  if (v->type() != json::Value::Type::kString) {
    return errors::Errorf("json: cannot unmarshal {} into value of type string",
                          json::TypeName(v->type()));
  }
  text_ = v->text();
  return {};
}

errors::Error TextTarget::FromText(std::string_view body) {
  text_ = std::string(body);
  return {};
}

errors::Error TextTarget::FromBytes(std::string_view body) { return FromText(body); }

std::string TextTarget::Describe() const { return fmt::format("{} of type string", text_); }

errors::Error SinkTarget::FromJSON(std::string_view body) {
  auto v = json::Parse(body, kStreamRead);
  if (!v.ok()) return v.error();
  // Null is the one JSON value accepted, and nothing is written to the sink for it.
  if (v->is_null()) return {};
  return errors::Errorf("json: cannot unmarshal {} into value of type byte sink",
                        json::TypeName(v->type()));
}

io::Writer* DiscardSink() {
  // One shared writer lives until the program ends, so a Payload pointing at it does not dangle.
  static io::DiscardWriter discard;
  return &discard;
}

errors::Error DecodeFailure(const runtime::ReadInput& in, errors::Error err) {
  // End of input counts as success, leaving the payload as the consumer left it.
  if (!err || json::IsEndOfInput(err)) return {};
  return errors::Error::Make<runtime::ReplyDecodeError>(in.op.id, in.status, std::move(err));
}

}  // namespace detail

std::string_view StatusName(int status) {
  switch (status) {
    case status::kOK:
      return "OK";
    case status::kCreated:
      return "Created";
    case status::kUnauthorized:
      return "Unauthorized";
    case status::kForbidden:
      return "Forbidden";
    case status::kNotFound:
      return "NotFound";
    case status::kConflict:
      return "Conflict";
    case status::kUnprocessableEntity:
      return "UnprocessableEntity";
  }
  // ReplyText then prints the bare operation id, as for status 500.
  return "";
}

}  // namespace ostrel::client::operations

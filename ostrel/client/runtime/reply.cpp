/*
 * Turns a reply's content type and body into a filled target. ParseMediaType splits the header
 * text, ConsumerFor maps the bare type to a consumer kind, and Consume hands the body to the
 * Target method for that kind. ReplyBody sits on a one-pass stream and keeps what All read, so the
 * text can be asked for again. The error texts at the end name the operation and the status.
 */
#include "ostrel/client/runtime/reply.h"

#include <fmt/core.h>

#include "platform/json/json.h"
#include "platform/strconv/quote.h"

namespace ostrel::client::runtime {

namespace {

bool IsTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

size_t TokenEnd(std::string_view s, size_t i) {
  while (i < s.size() && IsTokenChar(s[i])) ++i;
  return i;
}

}  // namespace

// Lowercases the type and the parameter names but keeps the case of values: Text/HTML;
// Charset=UTF-8 gives "text/html" with "charset" set to "UTF-8". The first malformed piece fails
// the whole parse.
errors::Result<MediaType> ParseMediaType(std::string_view text) {
  size_t semi = text.find(';');
  // Without a semicolon semi is npos, and substr then takes the whole text.
  std::string_view head = TrimSpace(text.substr(0, semi));
  if (head.empty()) return errors::New("no media type");
  size_t t = TokenEnd(head, 0);
  if (t == 0 || t >= head.size() || head[t] != '/') {
    return errors::New("expected a slash after the type");
  }
  size_t s = TokenEnd(head, t + 1);
  if (s == t + 1) return errors::New("expected a subtype after the slash");
  if (s != head.size()) return errors::New("unexpected text after the subtype");
  MediaType mt{Lower(head), {}};
  std::string_view rest = semi == std::string_view::npos ? "" : text.substr(semi);
  // Each round takes one ";name=value" off the front, so what remains must be empty or start with
  // a semicolon again; "; a=b c" fails on the "c".
  while (!(rest = TrimSpace(rest)).empty()) {
    if (rest.front() != ';') return errors::New("invalid media parameter");
    rest = TrimSpace(rest.substr(1));
    if (rest.empty()) break;  // a trailing ";" is tolerated
    size_t n = TokenEnd(rest, 0);
    if (n == 0 || n >= rest.size() || rest[n] != '=') return errors::New("invalid media parameter");
    std::string name = Lower(rest.substr(0, n));
    rest.remove_prefix(n + 1);
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      size_t i = 1;
      bool closed = false;
      for (; i < rest.size(); ++i) {
        // A backslash adds the next character as it stands, so an escaped quote does not end the
        // value.
        if (rest[i] == '\\' && i + 1 < rest.size()) {
          value += rest[++i];
        } else if (rest[i] == '"') {
          closed = true;
          break;
        } else {
          value += rest[i];
        }
      }
      if (!closed) return errors::New("invalid media parameter");
      // i stands on the closing quote, which is dropped along with the value.
      rest.remove_prefix(i + 1);
    } else {
      size_t v = TokenEnd(rest, 0);
      if (v == 0) return errors::New("invalid media parameter");
      value = std::string(rest.substr(0, v));
      rest.remove_prefix(v);
    }
    // Names are already lowercase here, so "a=1; A=2" counts as a duplicate.
    if (mt.params.count(name)) return errors::New("duplicate media parameter");
    mt.params.emplace(std::move(name), std::move(value));
  }
  return mt;
}

// Matches exactly, so the type must come lowercase and without parameters, as ParseMediaType
// leaves it. Other types give nullopt, leaving the choice to the caller.
std::optional<ConsumerKind> ConsumerFor(std::string_view media_type) {
  if (media_type == "application/json") return ConsumerKind::kJSON;
  if (media_type == "application/xml") return ConsumerKind::kXML;
  if (media_type == "text/plain" || media_type == "text/html") return ConsumerKind::kText;
  if (media_type == "text/csv") return ConsumerKind::kCSV;
  if (media_type == "application/octet-stream") return ConsumerKind::kByteStream;
  return std::nullopt;
}

// The first successful call reads the stream under kLimit and keeps the text; later calls return a
// copy of it. A failed read leaves data_ unset.
errors::Result<std::string> ReplyBody::All() {
  if (!data_) {
    auto all = io::ReadAll(*stream_, kLimit);
    if (!all.ok()) return all.error();
    data_ = std::move(*all);
  }
  return *data_;
}

errors::Error ReplyBody::CopyTo(io::Writer& w) {
  // Once All has succeeded the stream is used up, so the kept text is written instead. Otherwise
  // the bytes go straight from stream to writer and are not kept for a later All.
  if (data_) return w.Write(*data_);
  auto n = io::Copy(w, *stream_);
  return n.ok() ? errors::Error() : n.error();
}

errors::Error Target::FromText(std::string_view /*body*/) {
  return errors::Errorf("{} cannot be read from a text body", Describe());
}

errors::Error Target::FromBytes(std::string_view /*body*/) {
  return errors::Errorf("{} cannot be read from a byte-stream body", Describe());
}

namespace {

bool OnlySpace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

errors::Error Consume(ConsumerKind kind, ReplyBody& body, Target& target) {
  // Asked before All, so that a streamed body reaches the sink without being held in memory. A
  // target with no sink gets the bytes through FromBytes below.
  if (kind == ConsumerKind::kByteStream) {
    if (io::Writer* sink = target.Sink()) return body.CopyTo(*sink);
  }
  auto data = body.All();
  if (!data.ok()) return data.error();
  // Empty bodies differ by kind: text and CSV succeed with the target untouched, XML reports end
  // of input, and JSON and bytes leave the decision to the target.
  switch (kind) {
    case ConsumerKind::kJSON:
      return target.FromJSON(*data);
    case ConsumerKind::kText:
      if (data->empty()) return {};
      return target.FromText(*data);
    case ConsumerKind::kByteStream:
      return target.FromBytes(*data);
    case ConsumerKind::kXML:
      if (OnlySpace(*data)) return errors::Error::Make<json::EndOfInputError>();
      return errors::Errorf("{} cannot be read from an XML body", target.Describe());
    case ConsumerKind::kCSV:
      if (data->empty()) return {};
      return errors::Errorf("{} cannot be read from a CSV body", target.Describe());
  }
  return {};
}

std::string APIError::Text() const {
  return fmt::format("{} (status {}): {}", operation_, code_, response_json_);
}

std::string ReplyDecodeError::Text() const {
  return fmt::format("cannot read the reply of {} (status {}): {}", operation_id_, code_,
                     cause_.message());
}

}  // namespace ostrel::client::runtime

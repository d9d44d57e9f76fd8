/*
 * Renders one HTTP exchange as plain text for debugging, with the parts a DumpRule names held
 * back. DumpRequest and DumpReply both write their headers through AppendHeaders, which masks the
 * Authorization value. Reply bodies with listed URL keys pass through CutURLQueries, which parses
 * the JSON, lets CutIn edit the tree in place and writes it out again.
 */
#include "ostrel/client/runtime/dump.h"

#include <fmt/core.h>

#include "platform/json/json.h"

namespace ostrel::client::runtime {

namespace {

void AppendHeaders(std::string& out, const http::Headers& headers) {
  for (const auto& [name, value] : headers.fields()) {
    out += name;
    out += ": ";
    // Header names compare without regard to case, so "authorization" is masked as well.
    out += http::EqualFold(name, "Authorization") ? kMask : std::string_view(value);
    out += '\n';
  }
}

// Descends through arrays and objects at any depth. A listed member holding "a/b?x=1" becomes
// "a/b?[query left out]"; a listed member that is not a string is searched like any other.
void CutIn(json::Value& v, std::span<const std::string_view> keys) {
  using Type = json::Value::Type;
  if (v.type() == Type::kArray) {
    for (auto& e : v.items()) CutIn(e, keys);
  } else if (v.type() == Type::kObject) {
    for (auto& [k, member] : v.members()) {
      bool named = false;
      for (auto key : keys) named = named || k == key;
      if (named && member.type() == Type::kString) {
        size_t q = member.text().find('?');
        if (q != std::string::npos) {
          member = json::Value::String(member.text().substr(0, q) + "?[query left out]");
        }
      } else {
        CutIn(member, keys);
      }
    }
  }
}

}  // namespace

std::optional<std::string> CutURLQueries(std::string_view text,
                                         std::span<const std::string_view> keys) {
  auto v = json::Parse(text);
  if (!v.ok()) return std::nullopt;
  CutIn(*v, keys);
  return json::Write(*v);
}

std::string DumpRequest(const http::Request& req, std::string_view request_uri,
                        std::string_view host, const DumpRule& rule) {
  std::string out = fmt::format("{} {} HTTP/1.1\nHost: {}\n", req.method, request_uri, host);
  AppendHeaders(out, req.headers);
  // The HTTP client adds its own when the request has none.
  if (!req.headers.Has("User-Agent")) out += "User-Agent: " + http::UserAgent() + "\n";
  if (req.body) {
    out += fmt::format("Content-Length: {}\n\n", req.body->size());
    out += rule.request_body ? std::string_view(*req.body) : "[body left out]";
  }
  return out;
}

std::string DumpReply(const http::Response& resp, const std::string* body, const DumpRule& rule) {
  std::string out =
      fmt::format("{} {}\n", resp.proto.empty() ? "HTTP/1.1" : resp.proto, resp.status);
  AppendHeaders(out, resp.headers);
  out += '\n';
  if (rule.reply_streamed) {
    out += "[streamed body not shown]";
  } else if (!rule.reply_body) {
    out += "[body left out]";
  } else if (body && !rule.url_keys.empty() && !body->empty()) {
    // Text that does not parse gives nullopt and is replaced whole, since its queries could not be
    // found and cut.
    auto cut = CutURLQueries(*body, rule.url_keys);
    out += cut ? std::string_view(*cut) : "[body left out]";
  } else if (body) {
    out += *body;
  }
  return out;
}

}  // namespace ostrel::client::runtime

// The debug dump of an exchange, without credentials: the Authorization
// value masked, secret bodies left out, credential queries of handed-out
// URLs cut.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ostrel/client/runtime/descriptor.h"
#include "platform/http/http.h"

namespace ostrel::client::runtime {

inline constexpr std::string_view kMask = "[masked]";

// Request line, Host, headers (with the User-Agent that goes out), then the
// body unless the rule leaves it out.
std::string DumpRequest(const http::Request& req, std::string_view request_uri,
                        std::string_view host, const DumpRule& rule);
// Status line and headers, then the body when given (nullptr: not read).
std::string DumpReply(const http::Response& resp, const std::string* body, const DumpRule& rule);

// The JSON text with the query of every string member named by keys cut;
// nullopt when the text is not JSON.
std::optional<std::string> CutURLQueries(std::string_view json,
                                         std::span<const std::string_view> keys);

}  // namespace ostrel::client::runtime

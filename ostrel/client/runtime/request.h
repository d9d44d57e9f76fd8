// The outgoing request of an API operation while its parameters and
// credentials are written into it, and how parameter values reach the wire.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/http/headers.h"

namespace ostrel::models {
class FormatRegistry;
}

namespace ostrel::client::runtime {

// A call without a context runs under this deadline unless its parameters
// say otherwise.
inline constexpr std::chrono::milliseconds kDefaultTimeout{30000};
inline constexpr std::string_view kJSONMime = "application/json";

class ClientRequest {
 public:
  ClientRequest(std::string_view method, std::string_view path_template);

  // The request operations a parameters record uses. None of them fails
  // today; they return an error so a writer can stop at the first one.
  errors::Error SetTimeout(std::chrono::milliseconds timeout);
  // Setting a name again replaces its value.
  errors::Error SetPathParam(std::string_view name, std::string value);
  errors::Error SetQueryParam(std::string_view name, std::vector<std::string> values);
  // The JSON text of the body value; the runtime adds the final line feed.
  errors::Error SetBodyParam(std::string json);
  errors::Error SetHeaderParam(std::string_view name, std::string_view value);

  const std::string& method() const { return method_; }
  const std::string& path_template() const { return path_template_; }
  std::chrono::milliseconds timeout() const { return timeout_; }
  const std::map<std::string, std::string, std::less<>>& path_params() const { return path_; }
  const std::map<std::string, std::vector<std::string>>& query() const { return query_; }
  const std::optional<std::string>& body() const { return body_; }
  http::Headers& headers() { return headers_; }
  const http::Headers& headers() const { return headers_; }

 private:
  std::string method_, path_template_;
  std::chrono::milliseconds timeout_ = kDefaultTimeout;
  std::map<std::string, std::string, std::less<>> path_;
  std::map<std::string, std::vector<std::string>> query_;
  std::optional<std::string> body_;
  http::Headers headers_;
};

// Sets credentials on a request after its parameters and body are in place.
class ClientAuthInfoWriter {
 public:
  virtual ~ClientAuthInfoWriter() = default;
  virtual errors::Error AuthenticateRequest(ClientRequest& req,
                                            const models::FormatRegistry* formats) const = 0;
};
using AuthInfo = std::shared_ptr<const ClientAuthInfoWriter>;

// Sets "Authorization: Bearer <token>".
AuthInfo BearerToken(std::string token);

// How a parameter travels.
enum class ParamKind {
  kPath,           // text, always written
  kQueryBool,      // written when present, as "true" or "false"
  kQueryText,      // written when present and not empty
  kQueryDateTime,  // written when present, as its date-time text
  kBodyRecord,     // a record, sent when present
  kBodyAny,        // a free JSON value, sent when it holds one
};

// A parameter as an operation declares it: its name on the wire (for a
// body, the field's name, which only places it in the writing order).
struct ParamSpec {
  std::string_view name;
  ParamKind kind;
};

// A parameter's value as a parameters record hands it over, in the order of
// the operation's ParamSpecs.
struct ParamValue {
  ParamKind kind;
  bool present = false;
  std::string text;  // path and query values, already in their wire text
  // Bodies: the JSON text of the value at `body`.
  const void* body = nullptr;
  errors::Result<std::string> (*encode)(const void* body) = nullptr;
};

// Writes values into req by specs, in order; the first failure ends the
// writing. Specs and values must agree in number and kind.
errors::Error WriteParams(std::span<const ParamSpec> specs, std::span<const ParamValue> values,
                          ClientRequest& req);

// The request path: base path and template joined and cleaned, a trailing
// slash of the template kept, then each "{name}" replaced by its value
// escaped as one path segment ("." and ".." escaped too, so a value never
// moves the path).
std::string ComposePath(std::string_view base_path, std::string_view path_template,
                        const std::map<std::string, std::string, std::less<>>& values);

}  // namespace ostrel::client::runtime

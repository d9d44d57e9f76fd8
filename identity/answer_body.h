// The body of the service's answers, and the URLs of failed requests as an
// error may show them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"
#include "platform/http/http.h"

namespace identity::internal {

// The text of an answer's body: the transport error unchanged; "failed to
// parse operation response status <code>" when the content type does not
// contain "json"; the body's read error. The HTTP status is not looked at
// again once the body has been read.
errors::Result<std::string> AnswerBody(errors::Result<http::Response> reply);

// A URL as an error may show it: scheme, host and path only, with each
// secret (raw or escaped) replaced, so no one-time code or e-mail address
// reaches a message.
std::string RedactURL(std::string_view url, const std::vector<std::string>& secrets);
// The error with the URL of a failed request redacted; other errors as
// they are.
errors::Error RedactRequestError(errors::Error err, const std::vector<std::string>& secrets);

}  // namespace identity::internal

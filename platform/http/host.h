// The check every back-end makes of a URL's host before it plans a route.
#pragma once

#include <string>

#include "platform/errors/error.h"

namespace http::detail {

// The host goes into request lines and fields as it is: a control
// character or a blank in it is refused.
errors::Error CheckHost(const std::string& host);

}  // namespace http::detail

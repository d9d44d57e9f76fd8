// What every back-end's Dial checks before it reaches for the network.
#pragma once

#include <string>

#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/urls/urls.h"
#include "platform/ws/ws.h"

namespace ws::detail {

// The parsed url when it is ws or wss with a host, the headers of options
// may go out and ctx is not done yet.
errors::Result<urls::URL> CheckDial(const context::Context& ctx, const std::string& url,
                                    const DialOptions& options);

}  // namespace ws::detail

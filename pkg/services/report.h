// The listing's block of one service, as plain text: its definition, its
// instances grouped by rack with their last processes and usage, its type,
// its binding URLs and its next scheduled run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pkg/services/services.h"

namespace services {

// The bindings of the service with that id; asked for once the type line
// is out, only for a published service.
using BindingsSource =
    std::function<errors::Result<std::vector<ServiceBindingHeader>>(const std::string& id)>;

// Writes the block line by line; a failure of the bindings leaves the lines
// already written. Relative times are told from `now`.
errors::Error PrintServiceBlock(iostreams::IOStreams& io, const FullServiceState& service,
                                bool show_identifiers, civil::Clock::time_point now,
                                const BindingsSource& bindings_of);

}  // namespace services

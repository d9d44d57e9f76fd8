// File arguments: "-" reads standard input, any other name a file.
#pragma once

#include <string>

#include "platform/errors/result.h"
#include "platform/iostreams/iostreams.h"

namespace filescmd {

// The whole content. arg_name names the flag in messages ("--json-file").
errors::Result<std::string> ReadFileArgument(iostreams::IOStreams& ios,
                                             const std::string& file_name,
                                             const std::string& arg_name);

}  // namespace filescmd

// The environment record: every long-lived object of the process, built
// once at start.
#pragma once

#include <memory>

#include "pkg/config/named_files.h"
#include "platform/errors/result.h"
#include "platform/iostreams/iostreams.h"
#include "platform/logging/structured.h"

namespace environment {

// Fields are added as the managers they hold come into being.
struct Env {
  // The process's terminal streams, handed to the managers and commands.
  iostreams::IOStreams* IO = nullptr;
  // The user configuration folder's named files ("identity", "upgrades").
  std::shared_ptr<config::NamedFiles> UserConfig;
};

errors::Result<std::shared_ptr<Env>> NewEnv(std::shared_ptr<logging::Structured> logger,
                                            iostreams::IOStreams& ios);

}  // namespace environment

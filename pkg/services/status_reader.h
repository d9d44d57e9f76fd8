// The statuses of a remote run: the server writes them on the control
// stream as JSON values one after another, with no framing.
#pragma once

#include <cstddef>

#include "ostrel/models/services.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"
#include "platform/json/decoder.h"

namespace services {

// The messages and statuses of a run are small; these bound what the peer
// can make the runner hold.
inline constexpr size_t kMaxStatusBytes = 64 * 1024;

class StatusReader {
 public:
  explicit StatusReader(io::Reader& control) : decoder_(control, kMaxStatusBytes) {}

  // The next status as soon as its last byte has come. The stream's own
  // error as it is (io::Eof() at a clean end), the decoder's for text that
  // is no JSON or too large, the record's for a value that is no status;
  // after a failure every later call fails too.
  errors::Result<ostrel::models::CommandStatus> Next();

 private:
  json::Decoder decoder_;
  errors::Error failed_;
};

}  // namespace services

// The one operation the alive-stream decoder needs from what feeds it.
#pragma once

#include <string>

#include "platform/errors/result.h"

namespace streams::alivestreams {

class Reader {
 public:
  virtual ~Reader() = default;
  // The next payload, which then belongs to the caller; io::Eof() at the
  // normal end of the stream.
  virtual errors::Result<std::string> Read() = 0;
};

}  // namespace streams::alivestreams

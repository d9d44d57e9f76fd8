// The one operation the alive-stream decoder needs from what feeds it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/result.h"

namespace streams::alivestreams {

class Reader {
 public:
  virtual ~Reader() = default;
  // The next payload, which then belongs to the caller; io::Eof() at the
  // normal end of the stream.
  virtual errors::Result<std::string> Read() = 0;
  // The same into payload, whose storage a reader may reuse.
  virtual errors::Error ReadInto(std::string& payload) {
    auto r = Read();
    if (!r.ok()) return r.error();
    payload = std::move(*r);
    return {};
  }
  // The same as a view, which holds until the next call; a reader may keep
  // the payload in scratch, which the caller leaves alone meanwhile.
  virtual errors::Error ReadView(std::string& scratch, std::string_view& payload) {
    if (auto err = ReadInto(scratch)) return err;
    payload = scratch;
    return {};
  }
  // Appends views of payloads that are at hand without reading, which hold
  // until the next call; how many. A reader may have none to offer.
  virtual size_t TakeWhole(std::vector<std::string_view>& payloads) {
    (void)payloads;
    return 0;
  }
};

}  // namespace streams::alivestreams

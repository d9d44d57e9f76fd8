// One byte stream made of a reader, a writer and a closer: the remote
// command runner's multiplexer runs on the websocket's byte stream (reads
// and writes) and closes the websocket connection itself.
#pragma once

#include <memory>

#include "platform/yamux/session.h"

namespace services {

class CommandStream : public yamux::Conn {
 public:
  CommandStream(std::shared_ptr<io::Reader> reader, std::shared_ptr<io::Writer> writer,
                std::shared_ptr<io::Closer> closer)
      : Reader(std::move(reader)), Writer(std::move(writer)), Closer(std::move(closer)) {}

  errors::Result<size_t> Read(char* p, size_t n) override { return Reader->Read(p, n); }
  errors::Error Write(std::string_view p) override { return Writer->Write(p); }
  errors::Error Close() override { return Closer->Close(); }

  const std::shared_ptr<io::Reader> Reader;
  const std::shared_ptr<io::Writer> Writer;
  const std::shared_ptr<io::Closer> Closer;
};

}  // namespace services

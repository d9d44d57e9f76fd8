#include "streams/alivestreams/decoder.h"

namespace streams::alivestreams {

namespace gen = msgproto::msgprotogen;

errors::Result<std::string> Decoder::Read() {
  std::string chunk;
  if (auto err = ReadInto(chunk)) return err;
  return chunk;
}

errors::Error Decoder::ReadInto(std::string& chunk) {
  for (;;) {
    if (auto err = in_.ReadInto(payload_)) return err;
    if (auto err = msg_.Unmarshal(payload_)) return err;
    // Only KeepAlive is skipped: any other type, known or not, is data. The
    // version is not looked at.
    if (msg_.Type == gen::AliveStreamMessage_KeepAlive) {
      if (KeepAliveReceived) KeepAliveReceived(std::chrono::system_clock::now());
      continue;
    }
    // The caller's old storage becomes the next chunk's.
    chunk.swap(msg_.Chunk);
    return {};
  }
}

}  // namespace streams::alivestreams

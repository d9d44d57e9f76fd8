#include "streams/alivestreams/decoder.h"

namespace streams::alivestreams {

namespace gen = msgproto::msgprotogen;

errors::Result<std::string> Decoder::Read() {
  std::string chunk;
  if (auto err = ReadInto(chunk)) return err;
  return chunk;
}

errors::Error Decoder::NextData(bool view) {
  for (;;) {
    std::string_view payload;
    if (view) {
      if (auto err = in_.ReadView(payload_, payload)) return err;
    } else {
      if (auto err = in_.ReadInto(payload_)) return err;
      payload = payload_;
    }
    if (auto err = msg_.Unmarshal(payload)) return err;
    // Only KeepAlive is skipped: any other type, known or not, is data. The
    // version is not looked at.
    if (msg_.Type != gen::AliveStreamMessage_KeepAlive) return {};
    if (KeepAliveReceived) KeepAliveReceived(std::chrono::system_clock::now());
  }
}

errors::Error Decoder::ReadInto(std::string& chunk) {
  if (auto err = NextData(false)) return err;
  // The caller's old storage becomes the next chunk's.
  chunk.swap(msg_.Chunk);
  return {};
}

errors::Error Decoder::ReadView(std::string_view& chunk) {
  if (auto err = NextData(true)) return err;
  chunk = msg_.Chunk;
  return {};
}

}  // namespace streams::alivestreams

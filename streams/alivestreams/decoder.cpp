#include "streams/alivestreams/decoder.h"

#include "msgproto/msgprotogen/api.h"

namespace streams::alivestreams {

namespace gen = msgproto::msgprotogen;

errors::Result<std::string> Decoder::Read() {
  for (;;) {
    auto payload = in_.Read();
    if (!payload.ok()) return payload.error();
    gen::AliveStreamMessage msg;
    if (auto err = msg.Unmarshal(*payload)) return err;
    // Only KeepAlive is skipped: any other type, known or not, is data. The
    // version is not looked at.
    if (msg.Type == gen::AliveStreamMessage_KeepAlive) {
      if (KeepAliveReceived) KeepAliveReceived(std::chrono::system_clock::now());
      continue;
    }
    return std::move(msg.Chunk);
  }
}

}  // namespace streams::alivestreams

/*
 * Marshals one fresh message per call and wraps its bytes with EncodeFrame, so calls share no
 * state.
 */
#include "streams/alivestreams/encoder.h"

#include "msgproto/msgprotogen/api.h"
#include "streams/encoder.h"

namespace streams::alivestreams {

namespace gen = msgproto::msgprotogen;

std::string ChunkFrame(std::string_view chunk) {
  gen::AliveStreamMessage m;
  // Type keeps its default, which is not KeepAlive, so even an empty chunk reads back as data.
  m.Chunk.assign(chunk);
  return EncodeFrame(m.Marshal());
}

std::string KeepAliveFrame() {
  gen::AliveStreamMessage m;
  m.Type = gen::AliveStreamMessage_KeepAlive;
  return EncodeFrame(m.Marshal());
}

}  // namespace streams::alivestreams

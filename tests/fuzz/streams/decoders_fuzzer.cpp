// Any bytes through the frame and alive-stream decoders, and through every
// message type: nothing may crash, hang or allocate without bound, and a
// message that decodes must come back the same from its own encoding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msgproto/msgprotogen/api.h"
#include "platform/io/io.h"
#include "streams/alivestreams/decoder.h"
#include "streams/decoder.h"

namespace {

namespace gen = msgproto::msgprotogen;

template <class T>
void RoundTrip(std::string_view data) {
  T m;
  if (m.Unmarshal(data)) return;
  std::string once = m.Marshal();
  T back;
  if (back.Unmarshal(once)) std::abort();
  if (!(back == m) || back.Marshal() != once) std::abort();
  (void)m.String();
}

template <class... T>
void RoundTripAll(std::string_view data) {
  (RoundTrip<T>(data), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);

  size_t step = size > 0 ? (bytes[0] % 7) + 1 : 1;
  io::StepReader src(data, step);
  auto frames = streams::NewDecoder(src);
  auto chunks = streams::alivestreams::NewDecoder(frames);
  size_t keep_alives = 0;
  chunks.KeepAliveReceived = [&](auto) { ++keep_alives; };
  // Every frame takes at least two bytes: a decoder that makes progress
  // ends well within this bound.
  bool ended = false;
  for (size_t i = 0; i <= size && !ended; ++i) {
    auto chunk = chunks.Read();
    ended = !chunk.ok();
    if (!ended && chunk->size() > size) std::abort();
  }
  if (!ended) std::abort();
  if (keep_alives > size) std::abort();

  RoundTripAll<gen::EnvironmentEvent, gen::EnvironmentEventBatch, gen::Environment, gen::Rack,
               gen::Formation, gen::Node, gen::Instance, gen::Service, gen::Deployment, gen::Stack,
               gen::LogLine, gen::DeploymentStreamRequest, gen::DeploymentStreamResponse,
               gen::AliveStreamMessage, gen::Timestamp>(data);
  return 0;
}

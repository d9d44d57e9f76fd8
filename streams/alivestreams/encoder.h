// Frames of an alive stream as a server writes them.
#pragma once

#include <string>
#include <string_view>

namespace streams::alivestreams {

// A frame whose AliveStreamMessage carries chunk.
std::string ChunkFrame(std::string_view chunk);
// A frame whose AliveStreamMessage is a keep-alive.
std::string KeepAliveFrame();

}  // namespace streams::alivestreams

#include "streams/alivestreams/decoder.h"

#include <utility>

namespace streams::alivestreams {

namespace gen = msgproto::msgprotogen;

errors::Result<std::string> Decoder::Read() {
  std::string chunk;
  if (auto err = ReadInto(chunk)) return err;
  return chunk;
}

namespace {

// The chunk of a message that holds nothing else (field 3, length-
// delimited, the one field a server sets in a data message), as a view of
// the payload; false for any other payload, which the message decoder then
// reads.
bool ChunkAlone(std::string_view payload, std::string_view& chunk) {
  constexpr unsigned char kChunkTag = (3 << 3) | 2;
  if (payload.empty() || static_cast<unsigned char>(payload[0]) != kChunkTag) return false;
  size_t length = 0, i = 1;
  for (int shift = 0; shift < 28; shift += 7, ++i) {
    if (i == payload.size()) return false;
    auto b = static_cast<unsigned char>(payload[i]);
    length |= static_cast<size_t>(b & 0x7F) << shift;
    if (b < 0x80) {
      ++i;
      if (payload.size() - i != length) return false;
      chunk = payload.substr(i);
      return true;
    }
  }
  return false;
}

}  // namespace

errors::Error Decoder::NextData(std::string_view* view) {
  for (;;) {
    std::string_view payload;
    if (view != nullptr) {
      if (auto err = in_.ReadView(payload_, payload)) return err;
      if (ChunkAlone(payload, *view)) return {};
    } else {
      if (auto err = in_.ReadInto(payload_)) return err;
      payload = payload_;
    }
    if (auto err = msg_.Unmarshal(payload)) return err;
    // Only KeepAlive is skipped: any other type, known or not, is data. The
    // version is not looked at.
    if (msg_.Type != gen::AliveStreamMessage_KeepAlive) {
      if (view != nullptr) *view = msg_.Chunk;
      return {};
    }
    if (KeepAliveReceived) KeepAliveReceived(std::chrono::system_clock::now());
  }
}

errors::Error Decoder::ReadInto(std::string& chunk) {
  if (auto err = NextData(nullptr)) return err;
  // The caller's old storage becomes the next chunk's.
  chunk.swap(msg_.Chunk);
  return {};
}

errors::Error Decoder::ReadView(std::string_view& chunk) { return NextData(&chunk); }

errors::Error Decoder::ReadViews(std::vector<std::string_view>& chunks) {
  chunks.clear();
  owned_.clear();
  if (deferred_) return std::exchange(deferred_, {});
  payloads_.clear();
  in_.TakeWhole(payloads_);
  for (std::string_view payload : payloads_) {
    std::string_view chunk;
    if (ChunkAlone(payload, chunk)) {
      chunks.push_back(chunk);
      continue;
    }
    if (auto err = msg_.Unmarshal(payload)) {
      if (chunks.empty()) return err;
      deferred_ = std::move(err);
      return {};
    }
    if (msg_.Type == gen::AliveStreamMessage_KeepAlive) {
      if (KeepAliveReceived) KeepAliveReceived(std::chrono::system_clock::now());
      continue;
    }
    owned_.push_back(std::move(msg_.Chunk));
    chunks.push_back(owned_.back());
  }
  if (!chunks.empty()) return {};
  std::string_view chunk;
  if (auto err = NextData(&chunk)) return err;
  chunks.push_back(chunk);
  return {};
}

}  // namespace streams::alivestreams

// The alive stream: frames whose payloads are AliveStreamMessages, either a
// chunk of data or a keep-alive that the server sends to hold the
// connection open.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "msgproto/msgprotogen/api.h"
#include "platform/errors/result.h"
#include "streams/alivestreams/reader.h"

namespace streams::alivestreams {

class Decoder {
 public:
  explicit Decoder(Reader& in) : in_(in) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The next data chunk, which may be empty; keep-alives are swallowed.
  // Failures of In pass unchanged (io::Eof() stays the normal end); a
  // payload that is not an AliveStreamMessage fails with the message
  // decoder's error. Waits as long as In does: there is no timer here.
  errors::Result<std::string> Read();
  // The same into chunk, whose storage is reused: a follower that keeps
  // one string allocates nothing per chunk.
  errors::Error ReadInto(std::string& chunk);
  // The same as a view, which holds until the next call: a payload that
  // came whole in one read of the source is not copied on its way.
  errors::Error ReadView(std::string_view& chunk);
  // Every chunk at hand in In without reading, or the next one as ReadView
  // gives it when none is: chunks is refilled, never left empty on success.
  // The views hold until the next call. A payload that fails comes as the
  // failure of the next call, after the chunks before it.
  errors::Error ReadViews(std::vector<std::string_view>& chunks);

  Reader& In() const { return in_; }

  // Called on the reading task with the time of each keep-alive, after it
  // was decoded and before the next payload is asked for. Empty by default.
  std::function<void(std::chrono::system_clock::time_point)> KeepAliveReceived;

 private:
  // The next data message. With view, its chunk goes there: a view of the
  // payload when the message is the chunk alone, else of msg_.Chunk;
  // without, the chunk is left in msg_.Chunk.
  errors::Error NextData(std::string_view* view);

  Reader& in_;
  std::string payload_;
  msgproto::msgprotogen::AliveStreamMessage msg_;
  std::vector<std::string_view> payloads_;  // ReadViews' takings
  std::deque<std::string> owned_;           // chunks that are not a view of their payload
  errors::Error deferred_;                  // the failure ReadViews owes
};

// An alive-stream decoder over in, without a keep-alive callback.
inline Decoder NewDecoder(Reader& in) { return Decoder(in); }

}  // namespace streams::alivestreams

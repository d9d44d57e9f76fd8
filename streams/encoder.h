// The writing side of the frames. The client only reads streams; the local
// platform and the benchmarks write them with this, so that both sides
// share one definition of the format.
#pragma once

#include <string>
#include <string_view>

namespace streams {

// payload behind its decimal length and the delimiter.
std::string EncodeFrame(std::string_view payload);
// The same, appended to out.
void AppendFrame(std::string& out, std::string_view payload);

}  // namespace streams

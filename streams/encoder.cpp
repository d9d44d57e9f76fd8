#include "streams/encoder.h"

// format_to needs the declaration of fmt's compiled instance in format.h.
#include <fmt/format.h>

#include "streams/decoder.h"

namespace streams {

void AppendFrame(std::string& out, std::string_view payload) {
  fmt::format_to(std::back_inserter(out), "{}{}", payload.size(), kDelimiter);
  out.append(payload);
}

std::string EncodeFrame(std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 12);
  AppendFrame(out, payload);
  return out;
}

}  // namespace streams

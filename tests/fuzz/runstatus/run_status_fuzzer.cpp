// Any bytes as a run's control stream. The statuses read must not depend on
// how the stream was cut into reads (a byte at a time, in odd pieces, all
// at once), nor on the end: each status comes back the same from its own
// JSON, and nothing may crash, hang or hold more than the bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/services/status_reader.h"
#include "platform/json/json.h"

namespace {

namespace models = ostrel::models;

struct Outcome {
  std::vector<models::CommandStatus> statuses;
  bool clean_end = false;  // the stream ended between statuses
};

Outcome ReadAll(std::string_view data, size_t step) {
  io::StepReader src(data, step);
  services::StatusReader reader(src);
  Outcome out;
  // Every status takes two bytes at least ("{}").
  for (size_t i = 0; i <= data.size() / 2 + 1; ++i) {
    auto s = reader.Next();
    if (!s.ok()) {
      out.clean_end = io::IsEof(s.error());
      if (reader.Next().ok()) std::abort();  // a failure stays
      return out;
    }
    out.statuses.push_back(std::move(*s));
  }
  std::abort();  // more statuses than the stream can hold
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const Outcome whole = ReadAll(data, size + 1);
  for (size_t step : {size_t{1}, size_t{3} + size % 5}) {
    const Outcome cut = ReadAll(data, step);
    if (cut.statuses != whole.statuses || cut.clean_end != whole.clean_end) std::abort();
  }
  for (const auto& s : whole.statuses) {
    auto text = s.ToJSON();
    if (!text.ok()) std::abort();
    auto v = json::Parse(*text);
    models::CommandStatus back;
    if (!v.ok() || back.FromValue(*v) || !(back == s)) std::abort();
  }
  return 0;
}

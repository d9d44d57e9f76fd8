// Parses arbitrary bytes; what parses is written compact and indented, and
// both read back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  auto v = json::Parse(data, {.max_depth = 64, .skip_bom = true});
  if (!v.ok()) {
    // A parse error points into the input.
    const auto* e = v.error().As<json::SyntaxError>();
    if (e != nullptr && e->offset() > size) std::abort();
    return 0;
  }
  for (bool html : {false, true}) {
    auto compact = json::Parse(json::Write(*v, html));
    if (!compact.ok() || json::Write(*compact) != json::Write(*v)) std::abort();
    auto indented = json::Parse(json::WriteIndented(*v, " ", "\t", html));
    if (!indented.ok() || json::Write(*indented) != json::Write(*v)) std::abort();
  }
  return 0;
}

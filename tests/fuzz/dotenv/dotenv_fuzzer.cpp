// Any bytes as a dotenv text: nothing may crash, hang or grow without
// bound (values that repeat earlier ones stop at the value limit), and an
// error never quotes the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dotenv/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  auto vars = dotenv::Parse(text);
  if (!vars.ok()) {
    const std::string message = vars.error().message();
    if (message != "Can't separate key from value" && !message.starts_with("line ") &&
        !message.starts_with("the value of line ")) {
      std::abort();
    }
    return 0;
  }
  for (const auto& [name, value] : *vars) {
    if (name.size() > size) std::abort();
    if (name.find('\n') != std::string::npos) std::abort();
    if (value.size() > dotenv::kMaxValueLength) std::abort();
  }
  return 0;
}

// Any bytes as a template, run on a record of every kind of value, with
// colour on and off: nothing may crash, recurse without bound or hang; a
// run without colour writes no escape codes of its own. And any bytes,
// quoted as a literal of the language, print back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/template/template.h"

namespace {

texttemplate::Value Dot() {
  texttemplate::Record inner;
  inner.Set("Count", 3).Set("Name", "kit").Set("Empty", "");
  texttemplate::Record r;
  r.Set("Name", "web").Set("Count", int64_t{-7}).Set("Ratio", 1.5).Set("Flag", true);
  r.Set("Off", false).Set("Nil", texttemplate::Value()).Set("Inner", std::move(inner));
  r.Add("String", [] { return texttemplate::Value("record"); });
  return texttemplate::Value(std::move(r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  static const texttemplate::Value dot = Dot();

  auto t = texttemplate::Template::Parse(text, "fuzz");
  if (t.ok()) {
    (void)t->Execute(dot, {.color = true});
    auto plain = t->Execute(dot, {.color = false});
    if (plain.ok() && text.find('\x1b') == std::string_view::npos &&
        plain->find('\x1b') != std::string::npos) {
      std::abort();
    }
  }

  const std::string quoted = texttemplate::Quote(text);
  for (const std::string& source : {"{{ " + quoted + " }}", "{{ print " + quoted + " }}"}) {
    auto out = texttemplate::Render(source, dot);
    if (!out.ok() || *out != text) std::abort();
  }
  return 0;
}

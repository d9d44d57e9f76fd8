// Feeds arbitrary bytes to the ignore-file reader, compiles what it reads
// and matches paths made from the same bytes. Nothing may crash, hang or
// read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ignore/matcher.h"
#include "platform/ignore/reader.h"
#include "platform/ignore/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The part before the first NUL is the ignore file, the rest are paths.
  size_t nul = text.find('\0');
  std::string file = text.substr(0, nul);
  std::string paths = nul == std::string::npos ? "a/b/c" : text.substr(nul + 1);

  io::StringReader r(file);
  auto patterns = ignore::ReadPatterns(r);
  if (!patterns.ok()) return 0;
  auto m = ignore::PatternMatcher::New(*patterns);
  if (m.ok()) {
    size_t start = 0;
    while (start <= paths.size()) {
      size_t end = paths.find('\n', start);
      if (end == std::string::npos) end = paths.size();
      (void)m->Matches(paths.substr(start, end - start));
      start = end + 1;
    }
  }
  // The expression engine on its own, with the file as an expression.
  if (file.size() < 4096) {
    auto re = ignore::Regex::Compile(file);
    if (re.ok()) (void)re->Search(paths);
  }
  return 0;
}

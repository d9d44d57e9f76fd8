/*
 * Turns the bytes of an ignore file into a list of cleaned patterns. ReadPatterns cuts the stream
 * into lines, carrying an unfinished line from one read to the next, and passes each to ParseLine,
 * whose empty result means there is nothing to add.
 */
#include "platform/ignore/reader.h"

#include "platform/ignore/clean.h"

namespace ignore {

std::string ParseLine(std::string_view line) {
  // Only the first column starts a comment: "  # x" is a pattern.
  if (!line.empty() && line[0] == '#') return "";
  std::string_view p = TrimSpace(line);
  if (p.empty()) return "";
  bool exception = false;
  if (p[0] == '!') {
    exception = true;
    p = TrimSpace(p.substr(1));
  }
  std::string cleaned = CleanPattern(p);
  return exception ? "!" + cleaned : cleaned;
}

errors::Result<std::vector<std::string>> ReadPatterns(io::Reader& r) {
  std::vector<std::string> patterns;
  std::string pending;  // bytes of the line being read
  bool first = true;
  auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      // A UTF-8 byte order mark is dropped from the first line only; left in place, it would hide
      // a leading '#' or '!'.
      if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    }
    std::string p = ParseLine(line);
    if (!p.empty()) patterns.push_back(std::move(p));
  };
  auto too_long = [] { return errors::Errorf("ignore file line longer than {} bytes", kMaxLine); };
  char buf[16384];
  for (;;) {
    auto n = r.Read(buf, sizeof buf);
    if (!n.ok()) {
      if (!io::IsEof(n.error())) return n.error();
      break;
    }
    std::string_view chunk(buf, *n);
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        if (pending.size() + chunk.size() > kMaxLine) return too_long();
        pending.append(chunk);
        break;
      }
      // The 1 counts the newline: 65535 bytes plus '\n' just fit. Checking before the append keeps
      // pending within kMaxLine.
      if (pending.size() + nl + 1 > kMaxLine) return too_long();
      pending.append(chunk.substr(0, nl));
      take(pending);
      pending.clear();
      chunk.remove_prefix(nl + 1);
    }
  }
  // The last line may lack a newline.
  if (!pending.empty()) take(pending);
  return patterns;
}

}  // namespace ignore

/*
 * Writes each log line with a single Write call, its local time in front and its control
 * characters escaped, and keeps the process-wide logger behind an atomic pointer.
 */
#include "platform/logging/plain.h"

#include <atomic>

#include "platform/strconv/escape.h"

namespace logging {

Plain::Plain(io::Writer& out, Now now) : out_(out), now_(std::move(now)) {
  if (!now_) now_ = [] { return civil::Clock::now(); };
}

std::string Plain::Prefix(const civil::Time& t) {
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

void Plain::Print(std::string_view text) {
  std::string line = Prefix(civil::Local(now_()));
  line += strconv::EscapeControls(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  (void)out_.Write(line);
}

namespace {
io::DiscardWriter discard;
// Must stay below discard, which it refers to: objects in one file are constructed in order of
// definition.
Plain discard_logger(discard);
std::atomic<Plain*> current{nullptr};
}  // namespace

Plain& Std() {
  Plain* p = current.load();
  return p ? *p : discard_logger;
}

// The pointer is not owned, so the logger must outlive its use through Std. Passing null brings
// back the discarding logger.
void SetStd(Plain* logger) { current.store(logger); }

}  // namespace logging

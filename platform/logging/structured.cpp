#include "platform/logging/structured.h"

#include <nlohmann/json.hpp>

namespace logging {
namespace {

const char* LevelName(Level l) {
  switch (l) {
    case Level::kDebug:
      return "debug";
    case Level::kInfo:
      return "info";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
  }
  return "info";
}

}  // namespace

Structured::Structured(io::Writer& out, Level min, std::string name, Now now)
    : out_(out), min_(min), name_(std::move(name)), now_(std::move(now)) {
  if (!now_) now_ = [] { return civil::Clock::now(); };
}

std::shared_ptr<Structured> Structured::Named(std::string_view name) const {
  std::string full = name_.empty() ? std::string(name) : name_ + "." + std::string(name);
  return std::make_shared<Structured>(out_, min_, std::move(full), now_);
}

void Structured::Log(Level level, std::string_view msg, const std::vector<Field>& fields) {
  if (!Enabled(level)) return;
  using namespace std::chrono;
  double ts = duration<double>(now_().time_since_epoch()).count();
  nlohmann::ordered_json rec;
  rec["level"] = LevelName(level);
  rec["ts"] = ts;
  if (!name_.empty()) rec["logger"] = name_;
  rec["msg"] = std::string(msg);
  for (const auto& [k, v] : fields) rec[k] = v;
  // Invalid UTF-8 in a message must not stop the record.
  std::string line = rec.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  line.push_back('\n');
  (void)out_.Write(line);
}

errors::Result<std::shared_ptr<Structured>> NewProduction(io::Writer& err) {
  return std::make_shared<Structured>(err, Level::kInfo);
}

}  // namespace logging

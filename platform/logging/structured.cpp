#include "platform/logging/structured.h"

#include <algorithm>

#include "platform/json/json.h"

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
  std::vector<json::Value::Member> rec;
  rec.emplace_back("level", json::Value::String(LevelName(level)));
  auto when = json::FormatNumber(ts);
  rec.emplace_back("ts", json::Value::Number(when.ok() ? *when : "0"));
  if (!name_.empty()) rec.emplace_back("logger", json::Value::String(name_));
  rec.emplace_back("msg", json::Value::String(std::string(msg)));
  for (const auto& [k, v] : fields) {
    // A field of the same key replaces the earlier value in its place; the
    // few fields of a record make the search cheap.
    auto same =
        std::find_if(rec.begin(), rec.end(), [&k = k](const auto& m) { return m.first == k; });
    if (same != rec.end()) {
      same->second = json::Value::String(v);
    } else {
      rec.emplace_back(k, json::Value::String(v));
    }
  }
  // Invalid UTF-8 in a message is written as U+FFFD rather than stopping the
  // record.
  std::string line = json::Write(json::Value::Object(std::move(rec)));
  line.push_back('\n');
  (void)out_.Write(line);
}

errors::Result<std::shared_ptr<Structured>> NewProduction(io::Writer& err) {
  return std::make_shared<Structured>(err, Level::kInfo);
}

}  // namespace logging

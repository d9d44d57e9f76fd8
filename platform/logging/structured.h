// The structured logger: JSON records, one per line. Its production preset
// writes records at information level and above to standard error and drops
// debug records.
#pragma once

#include <fmt/core.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/civil/civil.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace logging {

enum class Level { kDebug = -1, kInfo = 0, kWarn = 1, kError = 2 };

using Field = std::pair<std::string, std::string>;

class Structured {
 public:
  using Now = std::function<civil::Clock::time_point()>;

  Structured(io::Writer& out, Level min, std::string name = "", Now now = nullptr);

  // A child that writes to the same place with the name appended
  // ("parent.child").
  std::shared_ptr<Structured> Named(std::string_view name) const;

  void Log(Level level, std::string_view msg, const std::vector<Field>& fields = {});
  void Debug(std::string_view msg, const std::vector<Field>& fields = {}) {
    Log(Level::kDebug, msg, fields);
  }
  void Info(std::string_view msg, const std::vector<Field>& fields = {}) {
    Log(Level::kInfo, msg, fields);
  }
  void Warn(std::string_view msg, const std::vector<Field>& fields = {}) {
    Log(Level::kWarn, msg, fields);
  }
  void Error(std::string_view msg, const std::vector<Field>& fields = {}) {
    Log(Level::kError, msg, fields);
  }
  // The formatted-call form.
  template <class... Args>
  void Debugf(fmt::format_string<Args...> f, Args&&... args) {
    if (Enabled(Level::kDebug)) Debug(fmt::format(f, std::forward<Args>(args)...));
  }
  template <class... Args>
  void Infof(fmt::format_string<Args...> f, Args&&... args) {
    if (Enabled(Level::kInfo)) Info(fmt::format(f, std::forward<Args>(args)...));
  }

  bool Enabled(Level level) const { return level >= min_; }
  const std::string& name() const { return name_; }
  // Records are written unbuffered; Sync exists for the entry point's flush.
  errors::Error Sync() { return {}; }

 private:
  io::Writer& out_;
  Level min_;
  std::string name_;
  Now now_;
};

// The production preset over the given writer (standard error in the
// process).
errors::Result<std::shared_ptr<Structured>> NewProduction(io::Writer& err);

}  // namespace logging

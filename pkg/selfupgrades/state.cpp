#include "pkg/selfupgrades/state.h"

#include <nlohmann/json.hpp>

#include "platform/civil/rfc3339.h"

namespace selfupgrades {

std::string EncodeState(const ScheduleState& state) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["last_checked"] = state.LastChecked ? civil::FormatRFC3339(*state.LastChecked)
                                        : std::string("0001-01-01T00:00:00Z");
  return j.dump();
}

errors::Result<ScheduleState> DecodeState(std::string_view text) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return errors::New(e.what());
  }
  if (!j.is_object()) {
    return errors::Errorf("cannot read a JSON {} as the upgrade schedule state", j.type_name());
  }
  ScheduleState state;
  auto it = j.find("last_checked");
  if (it == j.end() || it->is_null()) return state;
  if (!it->is_string()) {
    return errors::Errorf("cannot read a JSON {} as last_checked", it->type_name());
  }
  auto t = civil::ParseRFC3339(it->get<std::string>());
  if (!t.ok()) return t.error();
  state.LastChecked = *t;
  return state;
}

bool sameDay(const civil::Time& a, const civil::Time& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace selfupgrades

/*
 * Converts the schedule state to a JSON object with one time field and back. A null document, a
 * missing field and a null field all decode to an unset time, while any other wrong type or a
 * malformed time is an error that carries the path.
 */
#include "pkg/selfupgrades/state.h"

#include "platform/civil/rfc3339.h"
#include "platform/json/json.h"

namespace selfupgrades {

std::string EncodeState(const ScheduleState& state) {
  // An unset time is written as the first instant of year 1, so the field is present in every
  // encoded state.
  std::string when = state.LastChecked ? civil::FormatRFC3339(*state.LastChecked)
                                       : std::string("0001-01-01T00:00:00Z");
  return json::Write(json::Value::Object({{"last_checked", json::Value::String(std::move(when))}}),
                     /*escape_html=*/true);
}

errors::Result<ScheduleState> DecodeState(std::string_view text, std::string_view path) {
  auto bad = [&](errors::Error why) { return errors::Wrap(std::move(why), std::string(path)); };
  auto doc = json::Parse(text, {.empty_is_end_of_input = false, .skip_bom = true});
  if (!doc.ok()) return bad(doc.error());
  ScheduleState state;
  if (doc->is_null()) return state;
  if (!doc->is_object()) {
    return bad(errors::Errorf("cannot unmarshal {} into the upgrade schedule state",
                              json::TypeName(*doc)));
  }
  const json::Value* last = json::Field(*doc, "last_checked");
  if (last == nullptr || last->is_null()) return state;
  if (!last->is_string()) return bad(json::UnmarshalError(*last, "last_checked", "string"));
  auto t = civil::ParseRFC3339(last->text());
  if (!t.ok()) return bad(t.error());
  state.LastChecked = *t;
  return state;
}

// Compares the date fields as they stand, without converting zones, so both times should be in the
// same one.
bool sameDay(const civil::Time& a, const civil::Time& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace selfupgrades

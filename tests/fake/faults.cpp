/*
 * Keeps one fault per place in a map behind a mutex and converts faults to and from their text
 * form. Strike is the lookup that counts, At the one that does not. Hold waits out a stall by
 * polling the same map, so a Set or Clear from another thread can end it.
 */
#include "tests/fake/faults.h"

#include <charconv>
#include <thread>

namespace fake {

namespace {

constexpr std::pair<Fault::Kind, std::string_view> kNames[] = {
    {Fault::Kind::kDropRequest, "drop-request"},
    {Fault::Kind::kCutReply, "cut-reply"},
    {Fault::Kind::kStall, "stall"},
    {Fault::Kind::kLoseReply, "lose-reply"},
    {Fault::Kind::kPadUpgrade, "pad-upgrade"},
    {Fault::Kind::kPadRefusal, "pad-refusal"},
    {Fault::Kind::kLoseOneReply, "lose-one-reply"},
    {Fault::Kind::kCloseKept, "close-kept"},
    {Fault::Kind::kEchoAuthorization, "echo-authorization"},
};

}  // namespace

std::optional<Fault> Fault::Parse(std::string_view text) {
  size_t at = text.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  Fault f;
  for (const auto& [kind, name] : kNames) {
    if (text.substr(0, at) == name) f.kind = kind;
  }
  if (f.kind == Kind::kNone) return std::nullopt;
  std::string_view place = text.substr(at + 1);
  // The place ends at the first colon: "cut-reply@x:300" gives where "x" and after 300.
  if (size_t colon = place.find(':'); colon != std::string_view::npos) {
    std::string_view n = place.substr(colon + 1);
    // from_chars takes no minus sign for an unsigned type, so "-1" fails; comparing the end
    // refuses "12b", which would otherwise pass as 12.
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), f.after);
    if (ec != std::errc() || end != n.data() + n.size() || n.empty()) return std::nullopt;
    place = place.substr(0, colon);
  }
  if (place.empty()) return std::nullopt;
  f.where = std::string(place);
  return f;
}

std::string Fault::Text() const {
  for (const auto& [k, name] : kNames) {
    // The count is written even when zero: "stall@storage" comes back as "stall@storage:0", which
    // Parse reads as the same fault.
    if (k == kind) return std::string(name) + "@" + where + ":" + std::to_string(after);
  }
  return "none";
}

void Faults::Set(Fault fault) {
  std::lock_guard lock(mu_);
  // Setting a fault again arms a once-only one anew. The count in struck_ stays, here and in
  // Clear.
  spent_.erase(fault.where);
  faults_[fault.where] = std::move(fault);
}

void Faults::Clear(const std::string& where) {
  std::lock_guard lock(mu_);
  if (where.empty()) {
    faults_.clear();
  } else {
    faults_.erase(where);
  }
}

Fault Faults::At(const std::string& where) const {
  std::lock_guard lock(mu_);
  auto it = faults_.find(where);
  return it == faults_.end() ? Fault{} : it->second;
}

Fault Faults::Strike(const std::string& where) {
  std::lock_guard lock(mu_);
  auto it = faults_.find(where);
  if (it == faults_.end()) return {};
  // A fault that strikes once is spent until it is set again.
  if (it->second.kind == Fault::Kind::kLoseOneReply && !spent_.insert(it->first).second) return {};
  ++struck_[where];
  return it->second;
}

int Faults::Struck(const std::string& where) const {
  std::lock_guard lock(mu_);
  auto it = struck_.find(where);
  return it == struck_.end() ? 0 : it->second;
}

void Faults::Hold(const std::string& where, const std::atomic<bool>& stopping,
                  std::chrono::milliseconds bound) const {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!stopping && std::chrono::steady_clock::now() < until) {
    {
      // The lock covers the lookup but not the sleep, or Set and Clear could not get in to end the
      // stall.
      std::lock_guard lock(mu_);
      auto it = faults_.find(where);
      if (it == faults_.end() || it->second.kind != Fault::Kind::kStall) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace fake

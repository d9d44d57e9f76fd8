#include "platform/secrets/secrets.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/json/json.h"
#include "platform/strconv/escape.h"
#include "platform/strconv/quote.h"

namespace secrets {
namespace {

// A secret's form with its searcher: Boyer-Moore-Horspool skips a token's
// length at a time, so a log stream's megabytes cost little to scan.
struct Pattern {
  explicit Pattern(std::string t) : text(std::move(t)), searcher(text.begin(), text.end()) {}
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  std::string text;
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher;
};

using Patterns = std::vector<std::shared_ptr<const Pattern>>;

struct Registry {
  std::mutex mu;
  // Replaced whole when a secret is added; a writer scans the one it took.
  std::shared_ptr<const Patterns> patterns = std::make_shared<Patterns>();
  std::atomic<bool> any{false};
};

Registry& TheRegistry() {
  static Registry* r = new Registry();
  return *r;
}

std::shared_ptr<const Patterns> Current() {
  Registry& r = TheRegistry();
  if (!r.any.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(r.mu);
  return r.patterns;
}

std::string Unquoted(std::string q) { return q.size() >= 2 ? q.substr(1, q.size() - 2) : q; }

// The pieces of text that are held secrets, merged where they overlap.
std::vector<std::pair<size_t, size_t>> Stretches(std::string_view text, const Patterns& patterns) {
  std::vector<std::pair<size_t, size_t>> found;
  const std::string_view::const_iterator first = text.begin(), last = text.end();
  for (const auto& p : patterns) {
    if (p->text.size() > text.size()) continue;
    for (auto at = first;;) {
      auto [b, e] = p->searcher(at, last);
      if (b == last) break;
      found.emplace_back(b - first, e - first);
      at = b + 1;
    }
  }
  if (found.size() < 2) return found;
  std::sort(found.begin(), found.end());
  std::vector<std::pair<size_t, size_t>> merged{found.front()};
  for (size_t i = 1; i < found.size(); ++i) {
    if (found[i].first < merged.back().second) {
      merged.back().second = std::max(merged.back().second, found[i].second);
    } else {
      merged.push_back(found[i]);
    }
  }
  return merged;
}

std::string Apply(std::string_view text, const std::vector<std::pair<size_t, size_t>>& stretches) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (auto [b, e] : stretches) {
    out.append(text.substr(at, b - at));
    out.append(kMask);
    at = e;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

void Hold(std::string_view secret) {
  if (secret.size() < kMinLength) return;
  const std::string s(secret);
  std::vector<std::string> forms = {s,
                                    strconv::EscapeLine(s),
                                    strconv::EscapeControls(s),
                                    Unquoted(strconv::Quote(s)),
                                    Unquoted(json::Write(json::Value::String(s))),
                                    Unquoted(json::Write(json::Value::String(s), true))};
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  std::shared_ptr<Patterns> next;
  for (auto& f : forms) {
    if (f.size() < kMinLength) continue;
    const Patterns& now = next ? *next : *r.patterns;
    auto held = [&f](const auto& p) { return p->text == f; };
    if (std::any_of(now.begin(), now.end(), held)) continue;
    if (!next) next = std::make_shared<Patterns>(*r.patterns);
    next->push_back(std::make_shared<const Pattern>(std::move(f)));
  }
  if (!next) return;
  r.patterns = std::move(next);
  r.any.store(true, std::memory_order_release);
}

std::string Mask(std::string_view text) {
  auto patterns = Current();
  if (!patterns) return std::string(text);
  return Apply(text, Stretches(text, *patterns));
}

errors::Error MaskingWriter::Write(std::string_view data) {
  auto patterns = Current();
  if (!patterns) return out_->Write(data);
  auto stretches = Stretches(data, *patterns);
  if (stretches.empty()) return out_->Write(data);
  return out_->Write(Apply(data, stretches));
}

void ForgetAllForTesting() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  r.patterns = std::make_shared<Patterns>();
  r.any.store(false, std::memory_order_release);
}

}  // namespace secrets

#include "platform/secrets/secrets.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/json/json.h"
#include "platform/strconv/escape.h"
#include "platform/strconv/quote.h"
#include "platform/urls/urls.h"

namespace secrets {
namespace {

// How often a byte comes in what the program writes (log lines, JSON,
// tables), in rough parts per ten thousand: each form is found by its
// rarest pair of neighbouring bytes, so the one scan of a write stops
// seldom.
constexpr std::array<uint16_t, 256> MakeWeights() {
  std::array<uint16_t, 256> w{};
  for (auto& x : w) x = 5;  // control bytes, bytes of UTF-8 sequences
  const char* lower = "etaoinsrhldcumfpgwybvkxjqz";
  const uint16_t lower_w[] = {900, 650, 600, 600, 550, 550, 550, 500, 300, 350, 300, 300, 250,
                              220, 150, 200, 150, 120, 120, 120, 80,  60,  30,  20,  10,  10};
  for (int i = 0; i < 26; ++i) w[static_cast<unsigned char>(lower[i])] = lower_w[i];
  const char* upper = "AETSIONRCDLMPHGFUBWYVKXJQZ";
  const uint16_t upper_w[] = {50, 40, 40, 40, 30, 30, 30, 30, 30, 30, 20, 20, 20,
                              20, 20, 20, 20, 20, 10, 10, 10, 10, 5,  5,  3,  3};
  for (int i = 0; i < 26; ++i) w[static_cast<unsigned char>(upper[i])] = upper_w[i];
  for (char c = '0'; c <= '9'; ++c) w[static_cast<unsigned char>(c)] = c <= '2' ? 300 : 200;
  w[' '] = 1500;
  w['\n'] = 150;
  w['\t'] = 20;
  w['.'] = 200;
  w['"'] = 200;
  w[':'] = 150;
  w['/'] = 150;
  w['-'] = 150;
  w[','] = 100;
  w['_'] = 80;
  w['='] = 60;
  w['{'] = 50;
  w['}'] = 50;
  w['('] = 40;
  w[')'] = 40;
  w['['] = 40;
  w[']'] = 40;
  w[';'] = 30;
  w['\''] = 30;
  w['&'] = 20;
  w['?'] = 20;
  w['%'] = 20;
  w['+'] = 20;
  w['<'] = 20;
  w['>'] = 20;
  w['\\'] = 20;
  w['*'] = 10;
  w['#'] = 10;
  w['@'] = 10;
  w['!'] = 10;
  w['|'] = 10;
  w['$'] = 10;
  return w;
}
constexpr std::array<uint16_t, 256> kWeights = MakeWeights();

}  // namespace

// The held forms, built whole each time one is added and never changed:
// a writer scans the set it took.
struct Set {
  std::vector<std::string> forms;
  // Per form: the offset of its anchor, the pair of bytes it is found by.
  std::vector<size_t> anchor;
  // The distinct anchor pairs, and the forms under each.
  std::vector<std::pair<unsigned char, unsigned char>> pairs;
  std::vector<std::vector<uint32_t>> under;
  // Bytes some form has before its last: a text ending in no such byte
  // ends in no piece of a form.
  std::array<bool, 256> inner{};
  // The first bytes of the anchor pairs.
  std::array<bool, 256> lead{};
  size_t longest = 0;

  void Add(std::string form) {
    size_t best = 0;
    uint32_t cost = UINT32_MAX;
    for (size_t i = 0; i + 1 < form.size(); ++i) {
      uint32_t c = uint32_t{kWeights[static_cast<unsigned char>(form[i])]} *
                   kWeights[static_cast<unsigned char>(form[i + 1])];
      if (c < cost) {
        cost = c;
        best = i;
      }
    }
    const std::pair<unsigned char, unsigned char> pair{static_cast<unsigned char>(form[best]),
                                                       static_cast<unsigned char>(form[best + 1])};
    auto at = std::find(pairs.begin(), pairs.end(), pair);
    if (at == pairs.end()) {
      pairs.push_back(pair);
      under.emplace_back();
      at = pairs.end() - 1;
    }
    under[static_cast<size_t>(at - pairs.begin())].push_back(static_cast<uint32_t>(forms.size()));
    for (size_t i = 0; i + 1 < form.size(); ++i) inner[static_cast<unsigned char>(form[i])] = true;
    lead[pair.first] = true;
    longest = std::max(longest, form.size());
    anchor.push_back(best);
    forms.push_back(std::move(form));
  }
};

namespace {

struct Registry {
  std::mutex mu;
  std::shared_ptr<const Set> set = std::make_shared<Set>();
  std::atomic<bool> any{false};
};

Registry& TheRegistry() {
  static Registry* r = new Registry();
  return *r;
}

std::shared_ptr<const Set> Current() {
  Registry& r = TheRegistry();
  if (!r.any.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(r.mu);
  return r.set;
}

using Stretches = std::vector<std::pair<size_t, size_t>>;

// The forms whose anchor pair starts at j, found whole in text.
void Check(std::string_view text, const Set& set, size_t j, Stretches& found) {
  const auto b0 = static_cast<unsigned char>(text[j]), b1 = static_cast<unsigned char>(text[j + 1]);
  for (size_t k = 0; k < set.pairs.size(); ++k) {
    if (set.pairs[k].first != b0 || set.pairs[k].second != b1) continue;
    for (uint32_t f : set.under[k]) {
      const std::string& form = set.forms[f];
      const size_t a = set.anchor[f];
      if (j < a || j - a + form.size() > text.size()) continue;
      if (std::memcmp(text.data() + j - a, form.data(), form.size()) == 0) {
        found.emplace_back(j - a, j - a + form.size());
      }
    }
  }
}

constexpr size_t kMaxVector = 16;

#if defined(__SSE2__)
// The positions of text up to the returned one, 16 at a time, each compared
// with every anchor pair; a form is compared whole only where a pair is.
size_t ScanNarrow(std::string_view text, const Set& set, Stretches& found) {
  const size_t n = text.size(), pairs = set.pairs.size();
  const char* p = text.data();
  __m128i first[kMaxVector], second[kMaxVector];
  for (size_t k = 0; k < pairs; ++k) {
    first[k] = _mm_set1_epi8(static_cast<char>(set.pairs[k].first));
    second[k] = _mm_set1_epi8(static_cast<char>(set.pairs[k].second));
  }
  auto block = [&](const char* at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(a, first[0]), _mm_cmpeq_epi8(b, second[0]));
    for (size_t k = 1; k < pairs; ++k) {
      hit = _mm_or_si128(hit,
                         _mm_and_si128(_mm_cmpeq_epi8(a, first[k]), _mm_cmpeq_epi8(b, second[k])));
    }
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
  };
  size_t i = 0;
  for (; i + 33 <= n; i += 32) {
    uint32_t m = block(p + i) | (block(p + i + 16) << 16);
    while (m != 0) {
      Check(text, set, i + static_cast<size_t>(__builtin_ctz(m)), found);
      m &= m - 1;
    }
  }
  return i;
}
#endif

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define TOLV_SECRETS_WIDE 1
// As ScanNarrow, 32 positions a compare, where the processor has them.
__attribute__((target("avx2"))) size_t ScanWide(std::string_view text, const Set& set,
                                                Stretches& found) {
  const size_t n = text.size(), pairs = set.pairs.size();
  const char* p = text.data();
  __m256i first[kMaxVector], second[kMaxVector];
  for (size_t k = 0; k < pairs; ++k) {
    first[k] = _mm256_set1_epi8(static_cast<char>(set.pairs[k].first));
    second[k] = _mm256_set1_epi8(static_cast<char>(set.pairs[k].second));
  }
  auto block = [&](const char* at) __attribute__((target("avx2"))) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(a, first[0]), _mm256_cmpeq_epi8(b, second[0]));
    for (size_t k = 1; k < pairs; ++k) {
      hit = _mm256_or_si256(
          hit, _mm256_and_si256(_mm256_cmpeq_epi8(a, first[k]), _mm256_cmpeq_epi8(b, second[k])));
    }
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hit)));
  };
  size_t i = 0;
  for (; i + 65 <= n; i += 64) {
    uint64_t m = block(p + i) | (block(p + i + 32) << 32);
    while (m != 0) {
      Check(text, set, i + static_cast<size_t>(__builtin_ctzll(m)), found);
      m &= m - 1;
    }
  }
  return i;
}

bool HasWide() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Every place of text that is a held form, in one pass for all forms.
Stretches Find(std::string_view text, const Set& set) {
  Stretches found;
  const size_t n = text.size();
  const char* p = text.data();
  size_t i = 0;
  if (set.pairs.size() <= kMaxVector) {
#if defined(TOLV_SECRETS_WIDE)
    if (HasWide()) i = ScanWide(text, set, found);
#endif
#if defined(__SSE2__)
    if (i == 0) i = ScanNarrow(text, set, found);
#endif
  }
  for (; i + 1 < n; ++i) {
    if (set.lead[static_cast<unsigned char>(p[i])]) Check(text, set, i, found);
  }
  if (found.size() < 2) return found;
  std::sort(found.begin(), found.end());
  Stretches merged{found.front()};
  for (size_t k = 1; k < found.size(); ++k) {
    if (found[k].first < merged.back().second) {
      merged.back().second = std::max(merged.back().second, found[k].second);
    } else {
      merged.push_back(found[k]);
    }
  }
  return merged;
}

// Where the end of text that may be the start of a held form begins (past
// every stretch found), or text's size when no end is.
size_t OpenEnd(std::string_view text, const Set& set, size_t from) {
  if (text.size() <= from || !set.inner[static_cast<unsigned char>(text.back())]) {
    return text.size();
  }
  const char last = text.back();
  size_t longest = 0;
  for (const std::string& form : set.forms) {
    const size_t most = std::min(form.size() - 1, text.size() - from);
    for (size_t k = most; k > longest; --k) {
      if (form[k - 1] == last && std::memcmp(text.data() + text.size() - k, form.data(), k) == 0) {
        longest = k;
        break;
      }
    }
  }
  return text.size() - longest;
}

// text with each stretch replaced by kMask; each mask's place in the
// result goes to masks when asked for.
std::string Apply(std::string_view text, const Stretches& stretches, Stretches* masks = nullptr) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (auto [b, e] : stretches) {
    out.append(text.substr(at, b - at));
    if (masks) masks->emplace_back(out.size(), out.size() + kMask.size());
    out.append(kMask);
    at = e;
  }
  out.append(text.substr(at));
  return out;
}

std::string Unquoted(std::string q) { return q.size() >= 2 ? q.substr(1, q.size() - 2) : q; }

std::string Replaced(std::string_view s, char from, std::string_view to) {
  std::string out;
  for (char c : s) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

// A percent-encoded text with its escapes in lower-case hex.
std::string LowerEscapes(std::string s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] != '%') continue;
    for (size_t k = i + 1; k <= i + 2; ++k) {
      if (s[k] >= 'A' && s[k] <= 'F') s[k] = static_cast<char>(s[k] - 'A' + 'a');
    }
  }
  return s;
}

std::string HTMLEscaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> Forms(std::string_view secret) {
  const std::string s(secret);
  std::vector<std::string> forms = {s, strconv::EscapeLine(s), strconv::EscapeControls(s),
                                    Unquoted(strconv::Quote(s)), HTMLEscaped(s)};
  for (bool html : {false, true}) {
    std::string json = Unquoted(json::Write(json::Value::String(s), html));
    forms.push_back(Replaced(json, '/', "\\/"));
    forms.push_back(std::move(json));
  }
  for (std::string escaped : {urls::QueryEscape(s), urls::PathEscape(s), urls::PathSegment(s),
                              // Every byte but letters, digits and - _ . ~ as %XX, a blank too:
                              // how a browser's encodeURIComponent or a strict encoder writes it.
                              Replaced(urls::QueryEscape(s), '+', "%20")}) {
    forms.push_back(LowerEscapes(escaped));
    forms.push_back(std::move(escaped));
  }
  return forms;
}

}  // namespace

void Hold(std::string_view secret) {
  if (secret.size() < kMinLength) return;
  std::vector<std::string> forms = Forms(secret);
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  std::shared_ptr<Set> next;
  for (auto& f : forms) {
    if (f.size() < kMinLength) continue;
    const Set& now = next ? *next : *r.set;
    if (std::find(now.forms.begin(), now.forms.end(), f) != now.forms.end()) continue;
    if (!next) next = std::make_shared<Set>(*r.set);
    next->Add(std::move(f));
  }
  if (!next) return;
  r.set = std::move(next);
  r.any.store(true, std::memory_order_release);
}

std::string Mask(std::string_view text) {
  auto set = Current();
  if (!set) return std::string(text);
  return Apply(text, Find(text, *set));
}

GrowingMask::GrowingMask() : set_(Current()) {}

void GrowingMask::Look(const std::string& text) {
  if (!set_ || text.size() - looked_ < kPiece + set_->longest) return;
  // Forms that start before limit end in what is here; those that start
  // after it are found by the next look, which starts there.
  const size_t limit = text.size() - set_->longest + 1;
  for (auto [b, e] : Find(std::string_view(text).substr(looked_), *set_)) {
    if (looked_ + b < limit) found_.emplace_back(looked_ + b, looked_ + e);
  }
  looked_ = limit;
}

void GrowingMask::Finish(std::string& text) {
  if (!set_) return;
  for (auto [b, e] : Find(std::string_view(text).substr(looked_), *set_)) {
    found_.emplace_back(looked_ + b, looked_ + e);
  }
  if (found_.empty()) return;
  // A stretch of one look may overlap one of the next.
  std::sort(found_.begin(), found_.end());
  Stretches merged{found_.front()};
  for (size_t k = 1; k < found_.size(); ++k) {
    if (found_[k].first < merged.back().second) {
      merged.back().second = std::max(merged.back().second, found_[k].second);
    } else {
      merged.push_back(found_[k]);
    }
  }
  text = Apply(text, merged);
}

void MaskIn(std::string& text) {
  auto set = Current();
  if (!set) return;
  Stretches stretches = Find(text, *set);
  if (!stretches.empty()) text = Apply(text, stretches);
}

std::string Excerpt(std::string_view text, size_t limit, bool longer) {
  auto set = Current();
  if (!set) return strconv::Excerpt(text, limit, longer);
  Stretches stretches = Find(text, *set);
  if (longer) {
    const size_t open = OpenEnd(text, *set, stretches.empty() ? 0 : stretches.back().second);
    text = text.substr(0, open);
  }
  Stretches masks;
  const std::string masked = Apply(text, stretches, &masks);
  // A cut inside a mask moves past it.
  size_t cut = limit;
  for (auto [b, e] : masks) {
    if (b < cut && cut < e) cut = e;
  }
  return strconv::Excerpt(masked, cut, longer);
}

size_t ExcerptReach() {
  auto set = Current();
  return set ? set->longest : 0;
}

errors::Error MaskingWriter::Write(std::string_view data) {
  auto set = Current();
  std::lock_guard lock(mu_);
  if (!set) {
    if (kept_.empty()) return out_->Write(data);
    std::string all = std::move(kept_) + std::string(data);
    kept_.clear();
    return out_->Write(all);
  }
  std::string joined;
  std::string_view text = data;
  if (!kept_.empty()) {
    joined = std::move(kept_) + std::string(data);
    kept_.clear();
    text = joined;
  }
  const Stretches stretches = Find(text, *set);
  const size_t open = OpenEnd(text, *set, stretches.empty() ? 0 : stretches.back().second);
  const std::string_view now = text.substr(0, open);
  kept_.assign(text.substr(open));
  if (now.empty() && !data.empty()) return {};
  if (stretches.empty()) return out_->Write(now);
  return out_->Write(Apply(now, stretches));
}

errors::Error MaskingWriter::FlushLocked() {
  if (kept_.empty()) return {};
  // Not a whole secret, or the write that made it one would have masked it.
  std::string rest = std::move(kept_);
  kept_.clear();
  return out_->Write(rest);
}

errors::Error MaskingWriter::Flush() {
  std::lock_guard lock(mu_);
  return FlushLocked();
}

errors::Error MaskingWriter::FlushUnlessBusy() {
  std::unique_lock lock(mu_, std::try_to_lock);
  if (!lock.owns_lock()) return {};
  return FlushLocked();
}

errors::Error MaskingWriter::Passthrough::Write(std::string_view data) {
  std::lock_guard lock(w_->mu_);
  if (auto err = w_->FlushLocked()) return err;
  return w_->out_->Write(data);
}

void ForgetAllForTesting() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  r.set = std::make_shared<Set>();
  r.any.store(false, std::memory_order_release);
}

}  // namespace secrets

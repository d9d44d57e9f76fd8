#include "ostrel/models/duration.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "platform/duration/duration.h"

namespace ostrel::models {

namespace {

constexpr uint64_t kNanosecond = 1;
constexpr uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr uint64_t kSecond = 1000 * kMillisecond;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

constexpr std::string_view kMicro = "\u00b5";  // micro sign

}  // namespace

// The same text as duration flags show.
std::string FormatDuration(Duration d) { return duration::Format(d); }

errors::Result<Duration> ParseDurationText(std::string_view text) {
  std::string_view s = text;
  auto invalid = [&] { return errors::Errorf("time: invalid duration \"{}\"", text); };
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || digit(0))) return invalid();
    // Whole part.
    uint64_t v = 0;
    size_t i = 0;
    while (digit(i)) {
      if (v > (kMaxMagnitude - 1) / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kMaxMagnitude) return invalid();
      ++i;
    }
    bool pre = i > 0;
    s.remove_prefix(i);
    // Fraction: digits past what fits are ignored.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      while (digit(j)) {
        if (!overflow) {
          if (f > (kMaxMagnitude - 1) / 10) {
            overflow = true;
          } else {
            uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
            if (y > kMaxMagnitude) {
              overflow = true;
            } else {
              f = y;
              scale *= 10;
            }
          }
        }
        ++j;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return invalid();
    // Unit: everything up to the next number.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !digit(u)) ++u;
    if (u == 0) return errors::Errorf("time: missing unit in duration \"{}\"", text);
    std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit;
    if (unit_text == "ns") {
      unit = kNanosecond;
    } else if (unit_text == "us" || unit_text == "\u00b5s" || unit_text == "\u03bcs") {
      unit = kMicrosecond;
    } else if (unit_text == "ms") {
      unit = kMillisecond;
    } else if (unit_text == "s") {
      unit = kSecond;
    } else if (unit_text == "m") {
      unit = kMinute;
    } else if (unit_text == "h") {
      unit = kHour;
    } else {
      return errors::Errorf("time: unknown unit \"{}\" in duration \"{}\"", unit_text, text);
    }
    if (v > kMaxMagnitude / unit) return invalid();
    v *= unit;
    if (f > 0) {
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxMagnitude) return invalid();
    }
    total += v;
    if (total > kMaxMagnitude) return invalid();
  }
  if (neg) return Duration(static_cast<int64_t>(uint64_t{0} - total));
  if (total > kMaxMagnitude - 1) return invalid();
  return Duration(static_cast<int64_t>(total));
}

namespace {

struct UnitRow {
  int64_t nanos;
  std::array<std::string_view, 3> words;  // the last one also matches as a prefix
};

constexpr int64_t kHourNs = 3600LL * 1000000000LL;
const std::array<UnitRow, 8> kUnitWords = {{
    {1, {"ns", "nano", "nano"}},
    {1000, {"us", "\u00b5s", "micro"}},
    {1000000, {"ms", "milli", "milli"}},
    {1000000000, {"s", "sec", "sec"}},
    {60LL * 1000000000LL, {"m", "min", "min"}},
    {kHourNs, {"h", "hr", "hour"}},
    {24 * kHourNs, {"d", "day", "day"}},
    {168 * kHourNs, {"w", "wk", "week"}},
}};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the run of letters and micro signs at s[i].
size_t WordLength(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size()) {
    if (IsAsciiLetter(s[j])) {
      ++j;
    } else if (s.substr(j).starts_with(kMicro)) {
      j += kMicro.size();
    } else {
      break;
    }
  }
  return j - i;
}

std::optional<int64_t> UnitOfWord(std::string word) {
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& row : kUnitWords) {
    for (auto w : row.words) {
      if (word == w) return row.nanos;
    }
    if (word.starts_with(row.words.back())) return row.nanos;
  }
  return std::nullopt;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

errors::Result<Duration> ReadDuration(std::string_view text) {
  auto strict = ParseDurationText(text);
  if (strict.ok()) return strict;

  // Words: every "<digits> [space] <letters>" adds its number times the
  // unit its word names.
  int64_t sum = 0;
  bool any = false;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::string_view number = text.substr(start, i - start);
    size_t k = i;
    while (k < text.size() && IsSpace(text[k])) ++k;
    size_t len = WordLength(text, k);
    if (len == 0) continue;
    std::string_view word = text.substr(k, len);
    i = k + len;
    int64_t n = 0;
    auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec != std::errc()) {
      return errors::Errorf("strconv.Atoi: parsing \"{}\": value out of range", number);
    }
    auto unit = UnitOfWord(std::string(word));
    if (!unit) continue;
    any = true;
    int64_t part;
    if (__builtin_mul_overflow(n, *unit, &part) || __builtin_add_overflow(sum, part, &sum)) {
      return errors::Errorf("unable to parse {} as duration: out of range", text);
    }
  }
  if (!any) return errors::Errorf("unable to parse {} as duration", text);
  return Duration(sum);
}

}  // namespace ostrel::models

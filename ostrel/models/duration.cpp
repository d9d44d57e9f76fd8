/*
 * Reads a duration in two stages. The whole text first goes to duration::Parse, and only when that
 * fails does a looser scan look for whole numbers followed by unit words and add them up in
 * nanoseconds. The scan skips what it does not know, but fails on overflow or when no unit was
 * found.
 */
#include "ostrel/models/duration.h"

#include <fmt/core.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/duration/duration.h"

namespace ostrel::models {

namespace {

constexpr std::string_view kMicro = "\u00b5";  // micro sign

struct UnitRow {
  int64_t nanos;
  // The first two words must match whole, the last one also as a beginning: "weeks" matches
  // through "week", while "wk" matches only itself.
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
      // The micro sign is two bytes in UTF-8, so it is compared and skipped as a unit.
      j += kMicro.size();
    } else {
      break;
    }
  }
  return j - i;
}

std::optional<int64_t> UnitOfWord(std::string word) {
  for (char& c : word) {
    // Changes ASCII capitals only, which leaves the bytes of the micro sign alone.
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
  // Signs and decimal fractions count only here; the scan below would read "1.5 hours" as 5 hours.
  auto strict = duration::Parse(text);
  if (strict.ok()) return strict;

  // Words: every "<digits> [space] <letters>" adds its number times the
  // unit its word names.
  int64_t sum = 0;
  // Tells a sum of zero, as in "0 days", from a text without any unit.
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
    // i is already past the digits, so the loop still moves on.
    if (len == 0) continue;
    std::string_view word = text.substr(k, len);
    i = k + len;
    int64_t n = 0;
    auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    // The input is digits only, so the one possible failure is a number beyond 64 bits. It ends
    // the reading even if the word after it is unknown.
    if (ec != std::errc()) {
      return errors::Errorf("strconv.Atoi: parsing \"{}\": value out of range", number);
    }
    auto unit = UnitOfWord(std::string(word));
    if (!unit) continue;
    any = true;
    int64_t part;
    // The sum is touched only when the product fits: 100000000 weeks is about 6e22 ns, far over
    // the limit of about 9.2e18.
    if (__builtin_mul_overflow(n, *unit, &part) || __builtin_add_overflow(sum, part, &sum)) {
      return errors::Errorf("unable to parse {} as duration: out of range", text);
    }
  }
  if (!any) return errors::Errorf("unable to parse {} as duration", text);
  return Duration(sum);
}

}  // namespace ostrel::models

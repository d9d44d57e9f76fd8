#include "platform/duration/duration.h"

#include <cstdint>
#include <limits>

#include "platform/strconv/quote.h"

namespace duration {
namespace {

// The digits of v / 10^prec after the point, without trailing zeros (and
// without the point when nothing is left); returns v / 10^prec.
uint64_t FormatFraction(std::string& out, uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out.insert(0, "." + digits);
  return v;
}

void PrependInt(std::string& out, uint64_t v) { out.insert(0, std::to_string(v)); }

errors::Error Invalid(std::string_view text) {
  return errors::Errorf("invalid duration {}", strconv::Quote(text));
}

}  // namespace

std::string Format(Duration d) {
  const int64_t n = d.count();
  const bool neg = n < 0;
  // Negating through unsigned arithmetic keeps the smallest value whole.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  if (u < 1000000000ULL) {
    if (u == 0) return "0s";
    int prec;
    if (u < 1000ULL) {
      prec = 0;
      out = "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      out = "\xc2\xb5s";
    } else {
      prec = 6;
      out = "ms";
    }
    u = FormatFraction(out, u, prec);
    PrependInt(out, u);
  } else {
    out = "s";
    u = FormatFraction(out, u, 9);
    PrependInt(out, u % 60);
    u /= 60;
    if (u > 0) {
      out.insert(0, "m");
      PrependInt(out, u % 60);
      u /= 60;
      if (u > 0) {
        out.insert(0, "h");
        PrependInt(out, u);
      }
    }
  }
  if (neg) out.insert(0, "-");
  return out;
}

errors::Result<Duration> Parse(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return Invalid(text);

  struct Unit {
    std::string_view name;
    uint64_t ns;
  };
  static constexpr Unit kUnits[] = {
      {"ns", 1ULL},       {"us", 1000ULL},      {"\xc2\xb5s", 1000ULL}, {"\xce\xbcs", 1000ULL},
      {"ms", 1000000ULL}, {"s", 1000000000ULL}, {"m", 60000000000ULL},  {"h", 3600000000000ULL},
  };
  // The magnitude may reach 2^63 for the most negative value.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (neg ? 1 : 0);
  uint64_t total = 0;
  while (!s.empty()) {
    // Whole part.
    size_t i = 0;
    uint64_t whole = 0;
    bool overflow = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (whole > (UINT64_MAX - 9) / 10) overflow = true;
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      ++i;
    }
    const bool had_whole = i > 0;
    // Fraction: kept as digits scaled down later.
    uint64_t frac = 0, scale = 1;
    bool had_frac = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      size_t start = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Digits beyond what 64 bits can hold change nothing that matters.
        if (scale < 1000000000000000000ULL) {
          frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
          scale *= 10;
        }
        ++i;
      }
      had_frac = i > start;
    }
    if (!had_whole && !had_frac) return Invalid(text);
    if (overflow) return Invalid(text);
    s.remove_prefix(i);
    // Unit: the longest name that matches ("ms" before "m").
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (s.substr(0, u.name.size()) == u.name &&
          (unit == nullptr || u.name.size() > unit->name.size())) {
        unit = &u;
      }
    }
    if (unit == nullptr) {
      return errors::Errorf("missing or unknown unit in duration {}", strconv::Quote(text));
    }
    s.remove_prefix(unit->name.size());
    if (whole > limit / unit->ns) return Invalid(text);
    uint64_t v = whole * unit->ns;
    if (frac > 0) {
      // frac/scale of a unit; long double holds the product closely enough.
      v += static_cast<uint64_t>(static_cast<long double>(frac) *
                                 static_cast<long double>(unit->ns) /
                                 static_cast<long double>(scale));
    }
    if (v > limit || total > limit - v) return Invalid(text);
    total += v;
  }
  if (neg) return Duration(static_cast<int64_t>(0 - total));
  return Duration(static_cast<int64_t>(total));
}

Duration Between(int64_t a_seconds, int32_t a_nanos, int64_t b_seconds, int32_t b_nanos) {
  constexpr int64_t kNano = 1000000000;
  int64_t secs = 0, ns = 0;
  if (__builtin_sub_overflow(b_seconds, a_seconds, &secs) ||
      __builtin_mul_overflow(secs, kNano, &ns) ||
      __builtin_add_overflow(ns, static_cast<int64_t>(b_nanos) - a_nanos, &ns)) {
    return b_seconds < a_seconds ? Duration::min() : Duration::max();
  }
  return Duration(ns);
}

std::optional<std::chrono::system_clock::time_point> Before(std::chrono::system_clock::time_point t,
                                                            Duration d) {
  using Ticks = std::chrono::system_clock::duration;
  // Into the clock's ticks first: coarser ticks (Windows counts 100 ns)
  // hold every Duration, and the subtraction is checked in them.
  const auto ticks = std::chrono::duration_cast<Ticks>(d).count();
  Ticks::rep out = 0;
  if (__builtin_sub_overflow(t.time_since_epoch().count(), ticks, &out)) return std::nullopt;
  // Times travel on as nanoseconds since the epoch: the result must fit
  // them too, which coarser ticks alone do not ensure.
  constexpr auto kLast = std::chrono::duration_cast<Ticks>(Duration::max()).count();
  constexpr auto kFirst = std::chrono::duration_cast<Ticks>(Duration::min()).count();
  if (out > kLast || out < kFirst) return std::nullopt;
  return std::chrono::system_clock::time_point(Ticks(out));
}

}  // namespace duration

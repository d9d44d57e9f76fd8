/*
 * Writes Time values as RFC 3339 text and reads them back, keeping clock fields and offset as they
 * stand, with no conversion to UTC. ParseRFC3339 goes through the text once, left to right, with a
 * Scanner, and returns at the first fault.
 */
#include "platform/civil/rfc3339.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdlib>

namespace civil {

std::string FormatRFC3339(const Time& t) {
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day,
                                t.hour, t.minute, t.second);
  // Above zero there is a nonzero digit, so the loop that drops zeros stops before frac is empty:
  // 500000000 becomes "5".
  if (t.nanosecond > 0) {
    std::string frac = fmt::format("{:09}", t.nanosecond);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  if (t.utc_offset_seconds == 0) return out + "Z";
  int off = std::abs(t.utc_offset_seconds) / 60;
  return out +
         fmt::format("{}{:02}:{:02}", t.utc_offset_seconds < 0 ? '-' : '+', off / 60, off % 60);
}

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // Exactly n digits.
  bool Digits(int n, int& out) {
    // Cannot wrap as long as pos_ stays within the text.
    if (s_.size() - pos_ < static_cast<size_t>(n)) return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      // The position has not moved yet, but out may already hold part of a number.
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos_ += n;
    return true;
  }
  bool Byte(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return pos_ == s_.size(); }
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  // Has no bounds check: call it only after Peek has shown a character that is there.
  void Skip() { ++pos_; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// Leaves month lengths and leap years to ok(): 2024-02-29 passes, 2026-02-29 does not. The signed
// checks come first because the casts would turn negative numbers into large ones.
bool ValidDate(int y, int m, int d) {
  using namespace std::chrono;
  return m >= 1 && m <= 12 && d >= 1 &&
         year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}
             .ok();
}

}  // namespace

errors::Result<Time> ParseRFC3339(std::string_view text) {
  // The text is never quoted: it comes from files and replies, and a
  // damaged one can hold anything.
  auto bad = [](std::string_view why) { return errors::Errorf("invalid RFC 3339 time: {}", why); };
  Scanner sc(text);
  Time t;
  if (!sc.Digits(4, t.year) || !sc.Byte('-') || !sc.Digits(2, t.month) || !sc.Byte('-') ||
      !sc.Digits(2, t.day)) {
    return bad("bad date");
  }
  if (t.month < 1 || t.month > 12) return bad("month out of range");
  if (!ValidDate(t.year, t.month, t.day)) return bad("day out of range");
  if (!sc.Byte('T') || !sc.Digits(2, t.hour) || !sc.Byte(':') || !sc.Digits(2, t.minute) ||
      !sc.Byte(':') || !sc.Digits(2, t.second)) {
    return bad("bad time of day");
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return bad("time of day out of range");
  if (sc.Byte('.')) {
    int digits = 0;
    int64_t ns = 0;
    while (sc.Peek() >= '0' && sc.Peek() <= '9') {
      // Digits past the ninth are read but dropped, so the value is cut, not rounded, and ns
      // cannot overflow however long the fraction is.
      if (digits < 9) ns = ns * 10 + (sc.Peek() - '0');
      ++digits;
      sc.Skip();
    }
    if (digits == 0) return bad("bad fractional second");
    // Scales a short fraction to nanoseconds: ".5" gives 5 with one digit, and eight rounds make
    // it 500000000.
    for (int i = digits; i < 9; ++i) ns *= 10;
    t.nanosecond = ns;
  }
  if (sc.Byte('Z')) {
    t.utc_offset_seconds = 0;
  } else {
    // At the end of the text Peek gives '\0', so a missing zone is refused here too.
    char sign = sc.Peek();
    int oh = 0, om = 0;
    if ((sign != '+' && sign != '-')) return bad("bad zone offset");
    sc.Skip();
    if (!sc.Digits(2, oh) || !sc.Byte(':') || !sc.Digits(2, om) || oh > 23 || om > 59) {
      return bad("bad zone offset");
    }
    t.utc_offset_seconds = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  if (!sc.AtEnd()) return bad("extra text after the time");
  return t;
}

}  // namespace civil

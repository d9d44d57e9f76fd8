/*
 * Gives template values their text and truth, and keeps a record's members as getters, whether
 * they were set as values or as functions. Text on a record goes through Get for its "String"
 * member and then through Text of the result; floats go through FormatFloat.
 */
#include "platform/template/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace texttemplate {

// Defined here because Record is still incomplete where the header declares Value. Copies of the
// Value share this one record.
Value::Value(Record r) : v_(std::make_shared<const Record>(std::move(r))) {}

const Record* Value::record() const {
  auto* p = std::get_if<std::shared_ptr<const Record>>(&v_);
  return p ? p->get() : nullptr;
}

std::string Value::Text() const {
  // kind() casts the variant's index, so Kind and the alternatives of v_ must keep the same order.
  switch (kind()) {
    case Kind::kNull:
      return "<no value>";
    case Kind::kBool:
      return as_bool() ? "true" : "false";
    case Kind::kInt:
      return std::to_string(as_int());
    case Kind::kFloat:
      return FormatFloat(as_float());
    case Kind::kString:
      return as_string();
    case Kind::kRecord:
      if (auto s = record()->Get("String")) return s->Text();
      return "{}";
  }
  return "";
}

bool Value::Truth() const {
  switch (kind()) {
    case Kind::kNull:
      return false;
    case Kind::kBool:
      return as_bool();
    case Kind::kInt:
      return as_int() != 0;
    case Kind::kFloat:
      return as_float() != 0;
    case Kind::kString:
      return !as_string().empty();
    case Kind::kRecord:
      return true;
  }
  return false;
}

Record& Record::Set(std::string name, Value value) {
  // Assigning replaces an earlier member of the same name.
  members_[std::move(name)] = [v = std::move(value)] { return v; };
  return *this;
}

Record& Record::Add(std::string name, Getter getter) {
  members_[std::move(name)] = std::move(getter);
  return *this;
}

std::optional<Value> Record::Get(std::string_view name) const {
  auto it = members_.find(name);
  if (it == members_.end()) return std::nullopt;
  return it->second();
}

std::string FormatFloat(double d) {
  // NaN and the infinities leave first, as their text has no 'e' for the search below.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // Shortest exact digits in exponent form: "-1.2345e+06".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  size_t e = sci.find('e');
  int exp = std::atoi(sci.c_str() + e + 1);
  if (d == 0 || (exp >= -4 && exp < 6)) {
    // Fixed form from the same digits.
    bool neg = sci[0] == '-';
    std::string digits;
    for (size_t i = neg ? 1 : 0; i < e; ++i) {
      if (sci[i] != '.') digits += sci[i];
    }
    std::string out = neg ? "-" : "";
    if (d == 0) return out + "0";
    // 10.5 is "1.05e+01": digits "105" and point 2 give "10" + "." + "5". 100000 has digits "1"
    // and point 6, so five zeros follow; 0.0001 has point -3, so three zeros go before the 1.
    int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
      out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
      out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
      out += digits.substr(0, static_cast<size_t>(point)) + "." +
             digits.substr(static_cast<size_t>(point));
    }
    return out;
  }
  return sci;
}

}  // namespace texttemplate

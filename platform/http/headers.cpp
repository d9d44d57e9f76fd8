/*
 * Keeps header fields as a flat list of name and value pairs in insertion order and finds them by
 * a linear scan that compares names through EqualFold. Names keep the spelling they were added
 * with, and nothing is checked on the way in. ValidateHeaders is a separate pass over the finished
 * list and reports the first bad field.
 */
#include "platform/http/headers.h"

#include <algorithm>
#include <cctype>

#include "platform/strconv/quote.h"

namespace http {

bool EqualFold(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

Headers::Headers(std::initializer_list<std::pair<std::string, std::string>> init) {
  for (const auto& [k, v] : init) Add(k, v);
}

void Headers::Set(std::string_view name, std::string_view value) {
  // Removes duplicates in any letter case; the new field then goes to the end of the list, not to
  // the old one's place.
  Del(name);
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return EqualFold(f.first, name); });
}

std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (EqualFold(k, name)) return v;
  }
  // An absent field and one with an empty value look alike here; Has tells them apart.
  return "";
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (EqualFold(k, name)) out.push_back(v);
  }
  return out;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& f) { return EqualFold(f.first, name); });
}

namespace {

bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

errors::Error ValidateHeaders(const Headers& headers) {
  for (const auto& [k, v] : headers.fields()) {
    // all_of accepts an empty range, so an empty name needs its own test.
    if (k.empty() || !std::all_of(k.begin(), k.end(), [](char c) {
          return IsTokenChar(static_cast<unsigned char>(c));
        })) {
      return errors::New("net/http: invalid header field name " + strconv::Quote(k));
    }
    // The explicit length 3 keeps the NUL in the set; a view of the bare literal would end before
    // it.
    if (v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return errors::New("net/http: invalid header field value for " + strconv::Quote(k));
    }
  }
  return {};
}

}  // namespace http

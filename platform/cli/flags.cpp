/*
 * Registers typed command-line flags, parses argument lists into them and formats them for help. A
 * typed registration writes the default into the caller's variable, wraps its address in a Value
 * and hands that to Add, which records the default as text. ParseFlags works on a flat list of
 * flags, stores through their Values and returns the remaining words, while the getters read the
 * same variables back. The variables are not owned here, so they must outlive every use of their
 * flags.
 */
#include "platform/cli/flags.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <charconv>

#include "platform/strconv/quote.h"

namespace cli {
namespace {

// Accepts any text, the empty one included, and a repeated flag replaces the earlier value. The
// pointer is public in this and the other value classes because the typed getters read through it.
class StringValue : public Value {
 public:
  explicit StringValue(std::string* p) : p_(p) {}
  errors::Error Set(std::string_view text) override {
    *p_ = std::string(text);
    return {};
  }
  std::string String() const override { return *p_; }
  std::string_view TypeName() const override { return "string"; }
  std::string* p_;
};

// Accepts just the spellings listed, so "yes" or "tRUE" is an error and leaves the variable as it
// was. The empty type name keeps a value word out of the help line, and IsBool tells the parser
// not to take the next word as a value.
class BoolValue : public Value {
 public:
  explicit BoolValue(bool* p) : p_(p) {}
  errors::Error Set(std::string_view text) override {
    static constexpr std::string_view kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
    static constexpr std::string_view kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
    for (auto t : kTrue) {
      // The comma expression stores the value first and then returns an empty Error, which means
      // success.
      if (text == t) return *p_ = true, errors::Error();
    }
    for (auto f : kFalse) {
      if (text == f) return *p_ = false, errors::Error();
    }
    return errors::New("invalid syntax");
  }
  std::string String() const override { return *p_ ? "true" : "false"; }
  std::string_view TypeName() const override { return ""; }
  bool IsBool() const override { return true; }
  bool* p_;
};

class IntValue : public Value {
 public:
  explicit IntValue(int64_t* p) : p_(p) {}
  errors::Error Set(std::string_view text) override {
    std::string_view digits = text;
    // std::from_chars does not accept a leading plus sign, so one is removed here: "+5" is read as
    // "5".
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty() || digits[0] == '+') return errors::New("invalid syntax");
    int64_t v = 0;
    // Parses into a local, so the caller's variable keeps its value on failure. from_chars stops
    // at the first character that does not fit: "12x" gives 12 with end at the "x", which is why
    // end is compared with the end of the text. The range error is tested first to get its own
    // message, as for 9223372036854775808.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc::result_out_of_range) return errors::New("value out of range");
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      return errors::New("invalid syntax");
    }
    *p_ = v;
    return {};
  }
  std::string String() const override { return std::to_string(*p_); }
  std::string_view TypeName() const override { return "int"; }
  int64_t* p_;
};

// Passes a parse error on as it is; SetFlag adds the flag's name and the quoted value around it.
class DurationValue : public Value {
 public:
  explicit DurationValue(duration::Duration* p) : p_(p) {}
  errors::Error Set(std::string_view text) override {
    auto d = duration::Parse(text);
    if (!d.ok()) return d.error();
    *p_ = *d;
    return {};
  }
  std::string String() const override { return duration::Format(*p_); }
  std::string_view TypeName() const override { return "duration"; }
  duration::Duration* p_;
};

// The first Set drops the default and later ones append, so "--tag a,b --tag=c" gives two
// elements, "a,b" and "c". The text is not split at commas.
class StringListValue : public Value {
 public:
  explicit StringListValue(std::vector<std::string>* p) : p_(p) {}
  errors::Error Set(std::string_view text) override {
    if (!set_) p_->clear();
    set_ = true;
    p_->emplace_back(text);
    return {};
  }
  // An empty list reads "[]", the text DefaultIsZero compares against, so the two must change
  // together.
  std::string String() const override { return "[" + fmt::format("{}", fmt::join(*p_, ",")) + "]"; }
  std::string_view TypeName() const override { return "strings"; }
  std::vector<std::string>* p_;
  // Stays true once set, so a second parse into the same flag adds to the list from the first.
  bool set_ = false;
};

// Finds a flag by name and checks that its value has the class the getter expects. err is filled
// exactly when the result is null. The pointer belongs to the flag and must not outlive it.
template <class V>
const V* ValueOf(const FlagSet& set, std::string_view name, errors::Error& err) {
  Flag* f = set.Lookup(name);
  if (f == nullptr) {
    err = errors::Errorf("flag accessed but not defined: {}", name);
    return nullptr;
  }
  auto* v = dynamic_cast<const V*>(f->value.get());
  if (v == nullptr) err = errors::Errorf("flag {} is of another type", name);
  return v;
}

}  // namespace

// The form used in error messages: "-c, --count" with a shorthand, "--limit" without.
std::string Flag::Display() const {
  if (shorthand.empty()) return "--" + name;
  return fmt::format("-{}, --{}", shorthand, name);
}

// Tells whether help can leave the default out. It compares the text recorded at registration, so
// the constants have to match what each String() returns for a zero value. A type not named here
// counts as zero when its default text is empty.
bool Flag::DefaultIsZero() const {
  // By type: a text flag whose default reads "0" still shows it.
  const std::string_view type = value->TypeName();
  if (type == "int") return default_text == "0";
  if (type == "duration") return default_text == "0s";
  if (type == "strings") return default_text == "[]";
  if (value->IsBool()) return default_text == "false";
  return default_text.empty();
}

// Name and shorthand must be new to this set; the asserts check it in builds that keep them. Each
// Flag is allocated on its own, so the returned reference stays valid when more flags are added.
Flag& FlagSet::Add(std::unique_ptr<Value> value, std::string name, std::string shorthand,
                   std::string usage) {
  assert(!name.empty() && Lookup(name) == nullptr && "flag registered twice");
  assert(shorthand.size() <= 1 && (shorthand.empty() || LookupShort(shorthand) == nullptr));
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = std::move(shorthand);
  f->usage = std::move(usage);
  // Reads the default from the value, so it has to come before the next statement moves the value
  // away.
  f->default_text = value->String();
  f->value = std::move(value);
  flags_.push_back(std::move(f));
  return *flags_.back();
}

// The default goes into the caller's variable before Add is called, because Add takes the default
// text from there. The other typed registrations depend on the same order, and all of them
// overwrite whatever the variable held.
Flag& FlagSet::String(std::string* p, std::string name, std::string shorthand, std::string def,
                      std::string usage) {
  *p = std::move(def);
  return Add(std::make_unique<StringValue>(p), std::move(name), std::move(shorthand),
             std::move(usage));
}

Flag& FlagSet::Bool(bool* p, std::string name, std::string shorthand, bool def, std::string usage) {
  *p = def;
  return Add(std::make_unique<BoolValue>(p), std::move(name), std::move(shorthand),
             std::move(usage));
}

Flag& FlagSet::Int(int64_t* p, std::string name, std::string shorthand, int64_t def,
                   std::string usage) {
  *p = def;
  return Add(std::make_unique<IntValue>(p), std::move(name), std::move(shorthand),
             std::move(usage));
}

Flag& FlagSet::Duration(duration::Duration* p, std::string name, std::string shorthand,
                        duration::Duration def, std::string usage) {
  *p = def;
  return Add(std::make_unique<DurationValue>(p), std::move(name), std::move(shorthand),
             std::move(usage));
}

// The default list remains in the variable until the flag is first set, and is then replaced, not
// extended.
Flag& FlagSet::StringList(std::vector<std::string>* p, std::string name, std::string shorthand,
                          std::vector<std::string> def, std::string usage) {
  *p = std::move(def);
  return Add(std::make_unique<StringListValue>(p), std::move(name), std::move(shorthand),
             std::move(usage));
}

// For value types defined elsewhere. The value must already hold its default, since Add calls
// String() on it at once.
Flag& FlagSet::Var(std::unique_ptr<Value> value, std::string name, std::string shorthand,
                   std::string usage) {
  return Add(std::move(value), std::move(name), std::move(shorthand), std::move(usage));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

// Flags without a shorthand store an empty one, so without this check an empty search would match
// the first of them.
Flag* FlagSet::LookupShort(std::string_view shorthand) const {
  if (shorthand.empty()) return nullptr;
  for (const auto& f : flags_) {
    if (f->shorthand == shorthand) return f.get();
  }
  return nullptr;
}

// True once a value has been parsed successfully, even one equal to the default; an unknown name
// gives false.
bool FlagSet::Changed(std::string_view name) const {
  Flag* f = Lookup(name);
  return f != nullptr && f->changed;
}

// Sets the mark and nothing more: ParseFlags does not look at it, so the caller has to check
// required flags after parsing.
errors::Error FlagSet::MarkRequired(std::string_view name) {
  Flag* f = Lookup(name);
  if (f == nullptr) return errors::Errorf("no such flag -{}", name);
  f->required = true;
  return {};
}

// Returns a copy of the current value, which is the default until the flag is set. An unknown name
// or a flag of another type gives an error; the other getters work the same way.
errors::Result<std::string> FlagSet::GetString(std::string_view name) const {
  errors::Error err;
  auto* v = ValueOf<StringValue>(*this, name, err);
  if (v == nullptr) return err;
  return *v->p_;
}

errors::Result<bool> FlagSet::GetBool(std::string_view name) const {
  errors::Error err;
  auto* v = ValueOf<BoolValue>(*this, name, err);
  if (v == nullptr) return err;
  return *v->p_;
}

errors::Result<int64_t> FlagSet::GetInt(std::string_view name) const {
  errors::Error err;
  auto* v = ValueOf<IntValue>(*this, name, err);
  if (v == nullptr) return err;
  return *v->p_;
}

errors::Result<duration::Duration> FlagSet::GetDuration(std::string_view name) const {
  errors::Error err;
  auto* v = ValueOf<DurationValue>(*this, name, err);
  if (v == nullptr) return err;
  return *v->p_;
}

errors::Result<std::vector<std::string>> FlagSet::GetStringList(std::string_view name) const {
  errors::Error err;
  auto* v = ValueOf<StringListValue>(*this, name, err);
  if (v == nullptr) return err;
  return *v->p_;
}

// In registration order. The pointers refer to flags this set owns and are valid while it exists.
std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> out;
  for (const auto& f : flags_) out.push_back(f.get());
  return out;
}

bool FlagSet::HasVisible() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& f) { return !f->hidden; });
}

// Builds the rows first to learn the widest left column, then pads them all to it. The list is
// taken by value, so sorting it by name leaves the caller's order alone.
std::string FlagUsages(std::vector<Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (Flag* f : flags) {
    if (f->hidden) continue;
    // The six blanks are as wide as "  -c, ", so long names line up with or without a shorthand.
    std::string left = f->shorthand.empty() ? fmt::format("      --{}", f->name)
                                            : fmt::format("  -{}, --{}", f->shorthand, f->name);
    std::string_view type = f->value->TypeName();
    if (!type.empty()) left += fmt::format(" {}", type);
    std::string right = f->usage;
    if (!f->DefaultIsZero()) {
      if (!right.empty()) right += " ";
      if (type == "string") {
        right += fmt::format("(default \"{}\")", f->default_text);
      } else {
        right += fmt::format("(default {})", f->default_text);
      }
    }
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (auto& [left, right] : rows) {
    // The widest row gets three blanks and shorter ones more: with a width of 21, "  -v,
    // --verbose" has 15 characters and gets 21 - 15 + 3 = 9. The loop below drops the padding when
    // there is no text on the right.
    std::string line = left + std::string(width - left.size() + 3, ' ') + right;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

namespace {

// The list may combine several flag sets, so a name can occur twice; the first match wins.
Flag* FindLong(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* f : flags) {
    if (f->name == name) return f;
  }
  return nullptr;
}

Flag* FindShort(const std::vector<Flag*>& flags, char c) {
  for (Flag* f : flags) {
    if (f->shorthand.size() == 1 && f->shorthand[0] == c) return f;
  }
  return nullptr;
}

// The value is quoted so that quotes and control characters in it cannot break up the message. The
// changed mark is set after Set succeeds, so a rejected value does not count as given.
errors::Error SetFlag(Flag* f, std::string_view value) {
  if (auto err = f->value->Set(value)) {
    return errors::Errorf("invalid argument {} for \"{}\" flag: {}", strconv::Quote(value),
                          f->Display(), err.message());
  }
  f->changed = true;
  return {};
}

}  // namespace

// Flags and other words may be mixed; those that are not flags are returned in their order. Values
// are stored as the words are read, so after an error the flags handled before it keep their new
// values.
errors::Result<std::vector<std::string>> ParseFlags(const std::vector<Flag*>& flags,
                                                    const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // Everything after "--" is positional, even "-v"; the "--" itself is dropped.
    if (s == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    // An empty word and a single "-" count as positional arguments.
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      std::string_view body = std::string_view(s).substr(2);
      // Turns away forms such as "---x" and "--=5", which have no usable name.
      if (body.empty() || body[0] == '-' || body[0] == '=') {
        return errors::Errorf("bad flag syntax: {}", s);
      }
      // Splits at the first "=", so "--name=a=b" sets "a=b" and "--name=" sets an empty value.
      // Without "=" the position is npos and substr returns the whole body as the name.
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* f = FindLong(flags, name);
      if (f == nullptr) return errors::Errorf("unknown flag: --{}", name);
      errors::Error err;
      if (eq != std::string_view::npos) {
        err = SetFlag(f, body.substr(eq + 1));
      } else if (f->value->IsBool()) {
        // A boolean does not take the next word: in "--verbose false" the second word becomes a
        // positional argument.
        err = SetFlag(f, "true");
      } else if (i + 1 < args.size()) {
        // Advances i so that the loop does not read the value again as an argument. The word is
        // taken as it is, even if it begins with a dash.
        err = SetFlag(f, args[++i]);
      } else {
        return errors::Errorf("flag needs an argument: --{}", name);
      }
      if (err) return err;
      continue;
    }
    // One or more short forms: "-abc", "-nvalue", "-n=value", "-n value".
    std::string_view group = std::string_view(s).substr(1);
    // Walks through the letters until one of them takes a value. Booleans let the walk continue,
    // so "-vc3" sets v and then gives c the rest, "3".
    for (size_t j = 0; j < group.size(); ++j) {
      char c = group[j];
      Flag* f = FindShort(flags, c);
      if (f == nullptr) return errors::Errorf("unknown shorthand flag: '{}' in -{}", c, group);
      // Checked before the boolean case, so that "-v=false" can turn a flag off.
      if (j + 1 < group.size() && group[j + 1] == '=') {
        if (auto e = SetFlag(f, group.substr(j + 2))) return e;
        break;
      }
      if (f->value->IsBool()) {
        if (auto e = SetFlag(f, "true")) return e;
        continue;
      }
      if (j + 1 < group.size()) {
        if (auto e = SetFlag(f, group.substr(j + 1))) return e;
        break;
      }
      if (i + 1 < args.size()) {
        if (auto e = SetFlag(f, args[++i])) return e;
        break;
      }
      // Reached when the flag needing a value is the last letter of the last word, as in "list
      // -c".
      return errors::Errorf("flag needs an argument: '{}' in -{}", c, group);
    }
  }
  return positional;
}

}  // namespace cli

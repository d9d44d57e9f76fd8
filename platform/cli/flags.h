// Typed command-line flags: text, bool, integer, duration and a repeatable
// text list, each with an optional one-letter short form, a default and a
// usage text. A flag remembers whether the command line set it (an explicit
// false or empty value counts as set).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/duration/duration.h"
#include "platform/errors/result.h"

namespace cli {

// The value behind a flag, bound to the caller's variable.
class Value {
 public:
  virtual ~Value() = default;
  // Parses one occurrence on the command line.
  virtual errors::Error Set(std::string_view text) = 0;
  // The current value as text ("", "false", "0", "0s", "[]" for zero values).
  virtual std::string String() const = 0;
  // The type word shown in flag listings; empty for booleans.
  virtual std::string_view TypeName() const = 0;
  virtual bool IsBool() const { return false; }
};

struct Flag {
  std::string name;
  std::string shorthand;  // one character, or empty
  std::string usage;
  std::string default_text;  // Value::String() at registration
  std::unique_ptr<Value> value;
  bool changed = false;  // set on the command line
  bool required = false;
  bool hidden = false;

  // "-n, --name" or "--name", as messages name the flag.
  std::string Display() const;
  // True when the default is the type's zero value (listings then leave it out).
  bool DefaultIsZero() const;
};

class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Each binds the flag to *p and stores the default there. shorthand is ""
  // or one character. A name or shorthand registered twice in one set is a
  // programming error.
  Flag& String(std::string* p, std::string name, std::string shorthand, std::string def,
               std::string usage);
  Flag& Bool(bool* p, std::string name, std::string shorthand, bool def, std::string usage);
  Flag& Int(int64_t* p, std::string name, std::string shorthand, int64_t def, std::string usage);
  Flag& Duration(duration::Duration* p, std::string name, std::string shorthand,
                 duration::Duration def, std::string usage);
  // Each occurrence adds one text (no splitting at commas); the first
  // occurrence replaces the default.
  Flag& StringList(std::vector<std::string>* p, std::string name, std::string shorthand,
                   std::vector<std::string> def, std::string usage);
  // Any other kind of value.
  Flag& Var(std::unique_ptr<Value> value, std::string name, std::string shorthand,
            std::string usage);

  Flag* Lookup(std::string_view name) const;
  Flag* LookupShort(std::string_view shorthand) const;
  // False for unknown names.
  bool Changed(std::string_view name) const;
  // The command then refuses to run unless the flag was given.
  errors::Error MarkRequired(std::string_view name);

  // Reading values back by name; an unknown name or a flag of another type
  // is an error.
  errors::Result<std::string> GetString(std::string_view name) const;
  errors::Result<bool> GetBool(std::string_view name) const;
  errors::Result<int64_t> GetInt(std::string_view name) const;
  errors::Result<duration::Duration> GetDuration(std::string_view name) const;
  errors::Result<std::vector<std::string>> GetStringList(std::string_view name) const;

  // In registration order.
  std::vector<Flag*> All() const;
  bool HasVisible() const;

 private:
  Flag& Add(std::unique_ptr<Value> value, std::string name, std::string shorthand,
            std::string usage);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// The aligned listing of flags sorted by name, one per line: short and long
// form, the type word, the usage and a non-zero default. Hidden flags are
// left out.
std::string FlagUsages(std::vector<Flag*> flags);

// Parses args against the flags; what is not a flag is returned as the
// positional arguments in order (everything after "--" included).
errors::Result<std::vector<std::string>> ParseFlags(const std::vector<Flag*>& flags,
                                                    const std::vector<std::string>& args);

}  // namespace cli

// The generic JSON writing, reading, validation and field text of the
// records, driven by their field lists. Included only by the models' own
// sources, which define each record's operations with TOLV_MODEL_DEFINE:
// the field lists' templates are instantiated there and nowhere else.
#pragma once

#include <fmt/core.h>

#include <array>
#include <concepts>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ostrel/models/common.h"
#include "ostrel/models/record.h"
#include "ostrel/models/validation.h"
#include "platform/duration/duration.h"
#include "platform/json/json.h"

namespace ostrel::models {

// Field options, named in the field lists.
struct RequiredOption {};
inline constexpr RequiredOption Required{};
struct OneOf {
  std::span<const std::string_view> values;
};
// The field holds a secret (credentials, keys): FieldsText never shows it.
struct SecretOption {};
inline constexpr SecretOption Secret{};

}  // namespace ostrel::models

namespace ostrel::models::codec {

template <class R, class V>
struct Field {
  V R::*member;
  std::string_view key;   // the JSON key
  std::string_view name;  // the member's name, for FieldsText
  bool required = false;
  std::span<const std::string_view> one_of = {};
  bool secret = false;
};

template <class R, class V>
constexpr void ApplyOption(Field<R, V>& f, RequiredOption) {
  f.required = true;
}
template <class R, class V>
constexpr void ApplyOption(Field<R, V>& f, OneOf o) {
  f.one_of = o.values;
}
template <class R, class V>
constexpr void ApplyOption(Field<R, V>& f, SecretOption) {
  f.secret = true;
}

template <class R, class V, class... O>
constexpr Field<R, V> MakeField(V R::*member, std::string_view key, std::string_view name, O... o) {
  Field<R, V> f{member, key, name};
  (ApplyOption(f, o), ...);
  return f;
}

// The first element of a field list, whose every field begins with a comma.
struct Begin {};

template <class... F>
constexpr std::tuple<F...> FieldList(Begin, F... f) {
  return {f...};
}

// The fields of the record R, in wire order, as a tuple of Field: `kList`.
// Only the record's own source defines it, with TOLV_MODEL_DEFINE.
template <class R>
struct FieldsOf;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsTextEnum : std::false_type {};
template <const auto& V>
struct IsTextEnum<TextEnumeration<V>> : std::true_type {};

template <class T>
concept Scalar = std::same_as<T, std::string> || std::same_as<T, bool> ||
    std::same_as<T, int32_t> || std::same_as<T, int64_t> || std::same_as<T, double> ||
    std::same_as<T, DateTime> || std::same_as<T, Duration>;

// Where a value is being read, for error texts.
struct Place {
  std::string_view record;
  std::string_view key;
};

// The kind's name in error texts.
template <class T>
constexpr std::string_view KindName() {
  if constexpr (std::same_as<T, std::string>)
    return "string";
  else if constexpr (std::same_as<T, bool>)
    return "bool";
  else if constexpr (std::same_as<T, int32_t>)
    return "int32";
  else if constexpr (std::same_as<T, int64_t>)
    return "int64";
  else if constexpr (std::same_as<T, double>)
    return "float64";
  else if constexpr (std::same_as<T, DateTime>)
    return "date-time";
  else if constexpr (std::same_as<T, Duration>)
    return "duration";
  else if constexpr (std::same_as<T, ConfigVarTags>)
    return "map[string]string";
  else if constexpr (std::same_as<T, std::vector<std::string>>)
    return "[]string";
  else if constexpr (IsTextEnum<T>::value)
    return "string";
  else
    return "object";
}

inline errors::Error KindError(const json::Value& v, const Place& at, std::string_view kind) {
  // The kind only: a value's text may be a secret.
  return errors::Errorf("json: cannot unmarshal {} into field {}.{} of type {}",
                        json::TypeName(v.type()), at.record, at.key, kind);
}

// ---- writing ----

template <class T>
errors::Error WriteValue(std::string& out, const T& v, bool esc);

template <Scalar T>
errors::Error WriteScalar(std::string& out, const T& v, bool esc) {
  if constexpr (std::same_as<T, std::string>) {
    json::AppendString(out, v, esc);
  } else if constexpr (std::same_as<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::same_as<T, int32_t> || std::same_as<T, int64_t>) {
    out += fmt::format("{}", v);
  } else if constexpr (std::same_as<T, double>) {
    auto s = json::FormatNumber(v);
    if (!s.ok()) return s.error();
    out += *s;
  } else if constexpr (std::same_as<T, DateTime>) {
    json::AppendString(out, FormatDateTime(v), esc);
  } else {
    json::AppendString(out, duration::Format(v), esc);
  }
  return {};
}

template <class T>
errors::Error WriteValue(std::string& out, const T& v, bool esc) {
  if constexpr (Scalar<T>) {
    return WriteScalar(out, v, esc);
  } else if constexpr (Model<T>) {
    return v.AppendJSON(out, esc);
  } else if constexpr (IsTextEnum<T>::value) {
    json::AppendString(out, v.Value, esc);
    return {};
  } else if constexpr (std::same_as<T, ConfigVarTags>) {
    out += '{';
    bool first = true;
    for (const auto& [k, val] : v) {
      if (!first) out += ',';
      first = false;
      json::AppendString(out, k, esc);
      out += ':';
      json::AppendString(out, val, esc);
    }
    out += '}';
    return {};
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      out += "null";
      return {};
    }
    return WriteValue(out, *v, esc);
  } else {
    static_assert(std::same_as<T, std::vector<typename T::value_type>>);
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      if (auto err = WriteValue(out, v[i], esc)) return err;
    }
    out += ']';
    return {};
  }
}

// Whether a field's key is written at all.
template <class T>
bool IsWritten(const T& v, bool required) {
  if constexpr (std::same_as<T, std::string> || std::same_as<T, ConfigVarTags> ||
                IsTextEnum<T>::value) {
    return !v.empty();
  } else if constexpr (std::same_as<T, bool>) {
    return v;
  } else if constexpr (std::same_as<T, int32_t> || std::same_as<T, int64_t> ||
                       std::same_as<T, double>) {
    return v != 0;
  } else if constexpr (std::same_as<T, DateTime>) {
    return true;
  } else if constexpr (IsOptional<T>::value) {
    using Inner = typename T::value_type;
    if constexpr (Scalar<Inner> || Model<Inner>) {
      return v.has_value() || required;
    } else {
      return true;  // lists: null when absent
    }
  } else {
    static_assert(sizeof(T) == 0, "no JSON kind for this field type");
  }
}

template <Model R>
errors::Error AppendRecord(std::string& out, const R& r, bool esc) {
  out += '{';
  bool first = true;
  errors::Error err;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          if (err) return;
          const auto& v = r.*(field.member);
          if (!IsWritten(v, field.required)) return;
          if (!first) out += ',';
          first = false;
          json::AppendString(out, field.key, esc);
          out += ':';
          err = WriteValue(out, v, esc);
        };
        (one(f), ...);
      },
      FieldsOf<R>::kList);
  if (err) return err;
  out += '}';
  return {};
}

// ---- reading ----

template <class T>
errors::Error ReadValue(const json::Value& v, T& dst, const Place& at);

template <class T>
errors::Error ReadScalar(const json::Value& v, T& dst, const Place& at) {
  using Type = json::Value::Type;
  if constexpr (std::same_as<T, std::string>) {
    if (v.type() != Type::kString) return KindError(v, at, "string");
    dst = v.text();
  } else if constexpr (std::same_as<T, bool>) {
    if (v.type() != Type::kBool) return KindError(v, at, "bool");
    dst = v.boolean();
  } else if constexpr (std::same_as<T, int32_t> || std::same_as<T, int64_t>) {
    if (v.type() != Type::kNumber) return KindError(v, at, KindName<T>());
    auto n = json::ToInt64(v.text());
    if (!n.ok() || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max()) {
      return KindError(v, at, KindName<T>());
    }
    dst = static_cast<T>(*n);
  } else if constexpr (std::same_as<T, double>) {
    if (v.type() != Type::kNumber) return KindError(v, at, "float64");
    auto d = json::ToDouble(v.text());
    if (!d.ok()) return KindError(v, at, "float64");
    dst = *d;
  } else if constexpr (std::same_as<T, DateTime>) {
    if (v.type() != Type::kString) return KindError(v, at, "date-time");
    auto t = ParseDateTime(v.text());
    if (!t.ok()) return t.error();
    dst = *t;
  } else {
    if (v.type() != Type::kString) return KindError(v, at, "duration");
    auto d = ReadDuration(v.text());
    if (!d.ok()) return d.error();
    dst = *d;
  }
  return {};
}

template <class T>
errors::Error ReadValue(const json::Value& v, T& dst, const Place& at) {
  using Type = json::Value::Type;
  if constexpr (IsOptional<T>::value) {
    using Inner = typename T::value_type;
    // null clears an optional value, but leaves a date-time or a duration
    // as it was.
    if (v.is_null()) {
      if constexpr (!std::same_as<Inner, DateTime> && !std::same_as<Inner, Duration>) dst.reset();
      return {};
    }
    if constexpr (Model<Inner>) {
      // A repeated key reads into the record already there.
      if (!dst) dst.emplace();
    } else {
      dst.emplace();
    }
    return ReadValue(v, *dst, at);
  } else {
    // null leaves every other kind unchanged.
    if (v.is_null()) return {};
    if constexpr (Scalar<T>) {
      return ReadScalar(v, dst, at);
    } else if constexpr (Model<T>) {
      return dst.FromValue(v);
    } else if constexpr (IsTextEnum<T>::value) {
      if (v.type() != Type::kString) return KindError(v, at, "string");
      dst.Value = v.text();
      return {};
    } else if constexpr (std::same_as<T, ConfigVarTags>) {
      if (v.type() != Type::kObject) return KindError(v, at, KindName<T>());
      for (const auto& [k, e] : v.members()) {
        std::string& slot = dst[k];
        if (e.is_null()) continue;
        if (e.type() != Type::kString) return KindError(e, at, "string");
        slot = e.text();
      }
      return {};
    } else {
      if (v.type() != Type::kArray) return KindError(v, at, KindName<T>());
      T out;
      out.reserve(v.items().size());
      for (const auto& e : v.items()) {
        out.emplace_back();
        if (auto err = ReadValue(e, out.back(), at)) return err;
      }
      dst = std::move(out);
      return {};
    }
  }
}

// The JSON keys of R, in field order, and whether no two are the same.
template <Model R>
struct KeysOf {
  static constexpr auto kKeys = std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
      FieldsOf<R>::kList);
  static constexpr bool kUnique = [] {
    for (size_t i = 0; i < kKeys.size(); ++i) {
      for (size_t j = i + 1; j < kKeys.size(); ++j) {
        if (kKeys[i] == kKeys[j]) return false;
      }
    }
    return true;
  }();
};

// The value read into the field at index i.
template <Model R>
errors::Error ReadField(R& r, size_t i, const json::Value& value) {
  errors::Error err;
  std::apply(
      [&](const auto&... f) {
        [[maybe_unused]] size_t k = 0;
        ((k++ == i ? (void)(err = ReadValue(value, r.*(f.member), Place{R::kTypeName, f.key}))
                   : void()),
         ...);
      },
      FieldsOf<R>::kList);
  return err;
}

// One member of an object read into r: the field whose key equals `key`,
// or failing that the first whose key equals it without regard to case
// (json::FieldIndex). Members mostly come in field order, so the field
// after the last one read (`next`) is tried first; with unique keys an
// exact match there is the match.
template <Model R>
errors::Error ReadMember(R& r, std::string_view key, const json::Value& value, size_t& next) {
  constexpr const auto& kKeys = KeysOf<R>::kKeys;
  int i;
  if (KeysOf<R>::kUnique && next < kKeys.size() && kKeys[next] == key) {
    i = static_cast<int>(next);
  } else {
    i = json::FieldIndex(kKeys, key);
  }
  if (i < 0) return {};
  next = static_cast<size_t>(i) + 1;
  return ReadField(r, static_cast<size_t>(i), value);
}

inline errors::Error NotAnObject(json::Value::Type t, std::string_view record) {
  return errors::Errorf("json: cannot unmarshal {} into value of type {}", json::TypeName(t),
                        record);
}

template <Model R>
errors::Error ReadRecord(const json::Value& v, R& r) {
  if (v.is_null()) return {};
  if (v.type() != json::Value::Type::kObject) return NotAnObject(v.type(), R::kTypeName);
  size_t next = 0;
  for (const auto& [key, value] : v.members()) {
    if (auto err = ReadMember(r, key, value, next)) return err;
  }
  return {};
}

// Reads the members straight into a record as the parse meets them.
template <Model R>
class RecordSink final : public json::MemberSink {
 public:
  explicit RecordSink(R& r) : r_(r) {}
  errors::Error Member(std::string_view key, const json::Value& value) override {
    return ReadMember(r_, key, value, next_);
  }

 private:
  R& r_;
  size_t next_ = 0;
};

template <class F>
struct FieldValue;
template <class R, class V>
struct FieldValue<Field<R, V>> {
  using Type = V;
};

// Every field of R is a text and no two keys are the same: the records a
// plain object of strings can be read into without the parser.
template <Model R>
constexpr bool AllText() {
  return std::apply(
      [](const auto&... f) {
        return (std::same_as<typename FieldValue<std::remove_cvref_t<decltype(f)>>::Type,
                             std::string> &&
                ...);
      },
      FieldsOf<R>::kList);
}
template <Model R>
constexpr bool kPlainText = AllText<R>() && KeysOf<R>::kUnique;

// The fields of a plain object of strings (json::PlainStringMembers) as
// views into text, in field order, empty where the object has none: what
// reading it into a fresh record gives. False for any other text.
template <Model R>
bool PlainTextViews(std::string_view text,
                    std::array<std::string_view, KeysOf<R>::kKeys.size()>& views) {
  constexpr const auto& kKeys = KeysOf<R>::kKeys;
  std::array<std::optional<std::string_view>, kKeys.size()> values;
  if (!json::PlainStringMembers(text, kKeys, values)) return false;
  for (size_t i = 0; i < kKeys.size(); ++i) views[i] = values[i].value_or(std::string_view());
  return true;
}

// Reads a plain object of strings into r, every field set; r's storage is
// kept, so a record read again and again allocates no more. False, r
// unchanged, for any other text.
template <Model R>
bool PlainTextFromJSON(std::string_view text, R& r) {
  std::array<std::string_view, KeysOf<R>::kKeys.size()> views;
  if (!PlainTextViews<R>(text, views)) return false;
  std::apply(
      [&](const auto&... f) {
        size_t k = 0;
        ((r.*(f.member)).assign(views[k++]), ...);
      },
      FieldsOf<R>::kList);
  return true;
}

// The same outcome as Parse and then ReadRecord, without the document: a
// record stream reads one of these per line.
template <Model R>
errors::Error RecordFromJSON(std::string_view text, R& r, const json::ParseOptions& options = {}) {
  if constexpr (kPlainText<R>) {
    // Depth 1 is the object's own; a limit below it fails every object.
    if (options.max_depth >= 1 && PlainTextFromJSON(text, r)) return {};
  }
  R fresh;
  RecordSink<R> sink(fresh);
  auto type = json::ParseMembers(text, sink, options);
  if (!type.ok()) return type.error();
  if (*type != json::Value::Type::kObject && *type != json::Value::Type::kNull) {
    return NotAnObject(*type, R::kTypeName);
  }
  r = std::move(fresh);
  return {};
}

template <Model R>
errors::Error UnmarshalBinary(std::string_view data, R& r) {
  while (!data.empty() && data.front() == '\0') data.remove_prefix(1);
  while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
  auto err = RecordFromJSON(data, r);
  if (json::IsEndOfInput(err)) return errors::New("unexpected end of JSON input");
  return err;
}

// ---- validation ----

template <class T>
void ValidateField(const T& v, std::string_view key, bool required,
                   std::span<const std::string_view> one_of, const FormatRegistry* formats,
                   std::vector<errors::Error>& failures) {
  auto add = [&](errors::Error e) {
    if (e) failures.push_back(std::move(e));
  };
  if constexpr (IsOptional<T>::value) {
    if (required) {
      add(validate::Required(key, "body", v.has_value()));
      return;
    }
  }
  if constexpr (std::same_as<T, DateTime>) {
    if (!v.IsZero()) add(validate::FormatOf(key, "body", "date-time", FormatDateTime(v), formats));
  } else if constexpr (std::same_as<T, std::optional<DateTime>>) {
    if (v) add(validate::FormatOf(key, "body", "date-time", FormatDateTime(*v), formats));
  } else if constexpr (std::same_as<T, std::optional<Duration>>) {
    if (v) add(validate::FormatOf(key, "body", "duration", duration::Format(*v), formats));
  } else if constexpr (std::same_as<T, std::string>) {
    if (!one_of.empty() && !v.empty()) add(validate::Enum(key, "body", v, one_of));
  } else if constexpr (std::same_as<T, int32_t> || std::same_as<T, int64_t>) {
    if (!one_of.empty() && v != 0) add(validate::Enum(key, "body", fmt::format("{}", v), one_of));
  } else if constexpr (IsTextEnum<T>::value) {
    if (!v.empty()) add(validate::Nested(v.Validate(formats), key));
  } else if constexpr (std::same_as<T, ConfigVarTags>) {
    add(v.Validate(formats));
  } else if constexpr (IsOptional<T>::value) {
    using Inner = typename T::value_type;
    if constexpr (Model<Inner>) {
      if (v) add(validate::Nested(v->Validate(formats), key));
    } else if constexpr (!Scalar<Inner> && !std::same_as<Inner, std::vector<std::string>>) {
      // A list of records: the first failing element ends the field's test.
      if (!v) return;
      for (size_t i = 0; i < v->size(); ++i) {
        const auto& e = (*v)[i];
        if (!e) continue;
        if (auto err = e->Validate(formats)) {
          add(validate::Element(std::move(err), key, i));
          break;
        }
      }
    }
  }
}

template <Model R>
errors::Error ValidateRecord(const R& r, const FormatRegistry* formats) {
  std::vector<errors::Error> failures;
  std::apply(
      [&](const auto&... f) {
        (ValidateField(r.*(f.member), f.key, f.required, f.one_of, formats, failures), ...);
      },
      FieldsOf<R>::kList);
  return validate::Composite(std::move(failures));
}

// ---- field text ----

template <class T>
void AppendText(std::string& out, const T& v) {
  if constexpr (std::same_as<T, std::string>) {
    out += v;
  } else if constexpr (std::same_as<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::same_as<T, int32_t> || std::same_as<T, int64_t> ||
                       std::same_as<T, double>) {
    out += fmt::format("{}", v);
  } else if constexpr (std::same_as<T, DateTime>) {
    out += FormatDateTime(v);
  } else if constexpr (std::same_as<T, Duration>) {
    out += duration::Format(v);
  } else if constexpr (Model<T>) {
    out += v.FieldsText();
  } else if constexpr (IsTextEnum<T>::value) {
    out += v.Value;
  } else if constexpr (std::same_as<T, ConfigVarTags>) {
    out += "map[";
    bool first = true;
    for (const auto& [k, val] : v) {
      if (!first) out += ' ';
      first = false;
      out += k + ":" + val;
    }
    out += ']';
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      if constexpr (Scalar<typename T::value_type> || Model<typename T::value_type>) {
        out += "<nil>";
      } else {
        out += "[]";
      }
    } else {
      AppendText(out, *v);
    }
  } else {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ' ';
      AppendText(out, v[i]);
    }
    out += ']';
  }
}

template <Model R>
std::string FieldsText(const R& r) {
  std::string out = "{";
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          if (!first) out += ' ';
          first = false;
          out += field.name;
          out += ':';
          if (field.secret) {
            out += "[secret]";
          } else {
            AppendText(out, r.*(field.member));
          }
        };
        (one(f), ...);
      },
      FieldsOf<R>::kList);
  out += '}';
  return out;
}

}  // namespace ostrel::models::codec

#define TOLV_MODEL_FIELD_(type, name, key, ...) \
  , ::ostrel::models::codec::MakeField(&Self::name, key, #name __VA_OPT__(, ) __VA_ARGS__)

// Defines the operations of a record declared with TOLV_MODEL, all but
// FieldsText; in the namespace of the record.
#define TOLV_MODEL_DEFINE_CODEC(Record)                                                          \
  template <>                                                                                    \
  struct codec::FieldsOf<Record> {                                                               \
    using Self = Record;                                                                         \
    static constexpr auto kList = ::ostrel::models::codec::FieldList(                            \
        ::ostrel::models::codec::Begin {} TOLV_MODEL_FIELDS_(Record, TOLV_MODEL_FIELD_));        \
  };                                                                                             \
  ::errors::Error Record::Validate(const ::ostrel::models::FormatRegistry* formats) const {      \
    return ::ostrel::models::codec::ValidateRecord(*this, formats);                              \
  }                                                                                              \
  ::errors::Error Record::AppendJSON(std::string& out, bool escape_html) const {                 \
    return ::ostrel::models::codec::AppendRecord(out, *this, escape_html);                       \
  }                                                                                              \
  ::errors::Result<std::string> Record::ToJSON(bool escape_html) const {                         \
    std::string out;                                                                             \
    if (auto err = AppendJSON(out, escape_html)) return err;                                     \
    return out;                                                                                  \
  }                                                                                              \
  ::errors::Result<std::string> Record::MarshalBinary() const { return ToJSON(true); }           \
  ::errors::Error Record::FromValue(const ::json::Value& v) {                                    \
    return ::ostrel::models::codec::ReadRecord(v, *this);                                        \
  }                                                                                              \
  ::errors::Error Record::FromJSON(std::string_view text, const ::json::ParseOptions& options) { \
    return ::ostrel::models::codec::RecordFromJSON(text, *this, options);                        \
  }                                                                                              \
  ::errors::Error Record::UnmarshalBinary(std::string_view data) {                               \
    return ::ostrel::models::codec::UnmarshalBinary(data, *this);                                \
  }

// Defines every operation of a record declared with TOLV_MODEL.
#define TOLV_MODEL_DEFINE(Record) \
  TOLV_MODEL_DEFINE_CODEC(Record) \
  std::string Record::FieldsText() const { return ::ostrel::models::codec::FieldsText(*this); }

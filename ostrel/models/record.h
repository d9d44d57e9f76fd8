// How an API record is declared: its fields once, in wire order, in a field
// list; the JSON writing and reading, Validate and the byte form are generic
// code over that list (codec.h, used by the models' own sources only).
//
//   #define TOLV_FIELDS(F) F(std::string, ID, "id") F(Opt<std::string>, Name, "name", Required)
//   TOLV_MODEL(Example, TOLV_FIELDS);
//   #undef TOLV_FIELDS
//
// A field's kind follows from its C++ type:
//   std::string, bool, int32_t, int64_t, double   written when not empty/0
//   Opt<text/bool/integer/double>                 written when present; with
//                                                 Required, null when absent
//   DateTime                                      always written
//   Opt<DateTime>, Opt<Duration>                  written when present
//   TextList, List<Record>                        always: null or [...]
//   Opt<Record>                                   written when present
//   ConfigVarTags, text enumerations              written when not empty
// Options: Required (the field must be present), OneOf{values} (an
// enumeration test on a text or integer field), Secret (FieldsText shows
// "[secret]" in its place).
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ostrel/models/datetime.h"
#include "ostrel/models/duration.h"
#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/json/json.h"

namespace ostrel::models {

class FormatRegistry;

template <class T>
using Opt = std::optional<T>;
// A list of texts: absent (written null) or present, possibly empty.
using TextList = std::optional<std::vector<std::string>>;
// A list of records: absent or present; each element may be absent (null).
template <class T>
using List = std::optional<std::vector<std::optional<T>>>;

// Field options.
struct RequiredOption {};
inline constexpr RequiredOption Required{};
struct OneOf {
  std::span<const std::string_view> values;
};
// The field holds a secret (credentials, keys): FieldsText never shows it.
struct SecretOption {};
inline constexpr SecretOption Secret{};

template <class R, class V>
struct Field {
  V R::*member;
  std::string_view key;   // the JSON key
  std::string_view name;  // the member's name, for FieldsText
  bool required = false;
  std::span<const std::string_view> one_of = {};
  bool secret = false;
};

namespace detail {

struct Begin {};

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

template <class... F>
constexpr std::tuple<F...> FieldList(Begin, F... f) {
  return {f...};
}

}  // namespace detail

#define TOLV_MODEL_MEMBER_(type, name, key, ...) type name{};
#define TOLV_MODEL_FIELD_(type, name, key, ...) \
  , ::ostrel::models::detail::MakeField(&Self::name, key, #name __VA_OPT__(, ) __VA_ARGS__)

// Declares the record `Record` with the fields of FIELDS and its operations.
#define TOLV_MODEL(Record, FIELDS)                                                             \
  struct Record {                                                                              \
    FIELDS(TOLV_MODEL_MEMBER_)                                                                 \
                                                                                               \
    static constexpr std::string_view kTypeName = #Record;                                     \
    static constexpr auto Fields() {                                                           \
      using Self = Record;                                                                     \
      return ::ostrel::models::detail::FieldList(                                              \
          ::ostrel::models::detail::Begin {} FIELDS(TOLV_MODEL_FIELD_));                       \
    }                                                                                          \
                                                                                               \
    /* Runs the field tests in field order; no error, or one CompositeError. */                \
    /* `formats` may be null: the default registry is used. */                                 \
    ::errors::Error Validate(const ::ostrel::models::FormatRegistry* formats = nullptr) const; \
    /* The JSON text with <, > and & escaped, no line feed at the end. */                      \
    ::errors::Result<std::string> MarshalBinary() const;                                       \
    /* Reads the JSON text (zero bytes at both ends removed) into a fresh */                   \
    /* record and only then replaces this one; unchanged on failure. */                        \
    ::errors::Error UnmarshalBinary(std::string_view data);                                    \
    /* The JSON text; request bodies are written without HTML escaping. */                     \
    ::errors::Result<std::string> ToJSON(bool escape_html = false) const;                      \
    ::errors::Error AppendJSON(std::string& out, bool escape_html) const;                      \
    /* Reads one JSON value (white space around it allowed) into a fresh */                    \
    /* record and replaces this one on success. Empty input fails with */                      \
    /* json::EndOfInputError; null leaves every field unset. */                                \
    ::errors::Error FromJSON(std::string_view text, const ::json::ParseOptions& options = {}); \
    /* Reads the members of an object into this record (fields the object */                   \
    /* does not name are kept). */                                                             \
    ::errors::Error FromValue(const ::json::Value& v);                                         \
    /* The fields by name, in braces: {Code:409 Message:m}. */                                 \
    std::string FieldsText() const;                                                            \
                                                                                               \
    bool operator==(const Record&) const = default;                                            \
  }

// A record type declared with TOLV_MODEL.
template <class T>
concept Model = requires(const T& t, std::string& out) {
  T::Fields();
  { t.AppendJSON(out, false) } -> std::same_as<errors::Error>;
};

// The byte form of an absent record: no bytes.
template <Model T>
errors::Result<std::string> MarshalBinary(const std::optional<T>& r) {
  if (!r) return std::string();
  return r->MarshalBinary();
}

// Reads a JSON array of records (a list reply); null elements stay absent,
// and null reads as an empty list. Empty input fails with
// json::EndOfInputError.
template <Model T>
errors::Result<std::vector<std::optional<T>>> ListFromJSON(std::string_view text,
                                                           const json::ParseOptions& options = {}) {
  auto parsed = json::Parse(text, options);
  if (!parsed.ok()) return parsed.error();
  std::vector<std::optional<T>> out;
  const json::Value& v = *parsed;
  if (v.is_null()) return out;
  if (v.type() != json::Value::Type::kArray) {
    return errors::Errorf("json: cannot unmarshal {} into value of type []{}",
                          json::TypeName(v.type()), T::kTypeName);
  }
  out.reserve(v.items().size());
  for (const auto& e : v.items()) {
    if (e.is_null()) {
      out.emplace_back();
      continue;
    }
    T r;
    if (auto err = r.FromValue(e)) return err;
    out.emplace_back(std::move(r));
  }
  return out;
}

// Writes a list of records as a JSON array; absent elements as null.
template <Model T>
errors::Result<std::string> ListToJSON(const std::vector<std::optional<T>>& list,
                                       bool escape_html = false) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    if (!list[i]) {
      out += "null";
    } else if (auto err = list[i]->AppendJSON(out, escape_html)) {
      return err;
    }
  }
  out += ']';
  return out;
}

// Any JSON value (the free bodies of some deletes). Null counts as no value:
// such a body is not sent.
struct AnyValue {
  std::optional<json::Value> value;

  bool HasValue() const { return value && !value->is_null(); }
  // "null" without a value; numbers keep the text they were read with.
  std::string ToJSON(bool escape_html = false) const {
    return value ? json::Write(*value, escape_html) : std::string("null");
  }
  bool operator==(const AnyValue&) const = default;
};

}  // namespace ostrel::models

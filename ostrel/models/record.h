// How an API record is declared: its fields once, in wire order, in a field
// list named after the record; the header declares the record's members and
// operations from it. The JSON writing and reading, Validate and the byte
// form are generic code over that list (codec.h), instantiated only in the
// models' own sources, so that code including a model header does not pay
// for it.
//
//   // example.h
//   #define TOLV_FIELDS_Example(F) F(std::string, ID, "id") F(Opt<bool>, On, "on", Required)
//   TOLV_MODEL(Example);
//   // example.cpp
//   TOLV_MODEL_DEFINE(Example)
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
// Options (codec.h): Required (the field must be present), OneOf{values} (an
// enumeration test on a text or integer field), Secret (FieldsText shows
// "[secret]" in its place). The header's members ignore them.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The field list of Record, over F.
#define TOLV_MODEL_FIELDS_(Record, F) TOLV_FIELDS_##Record(F)
#define TOLV_MODEL_MEMBER_(type, name, key, ...) type name{};

// Declares the record `Record`: the members of its field list
// TOLV_FIELDS_Record and its operations, which the record's own source
// defines with TOLV_MODEL_DEFINE (codec.h).
#define TOLV_MODEL(Record)                                                                     \
  struct Record {                                                                              \
    TOLV_MODEL_FIELDS_(Record, TOLV_MODEL_MEMBER_)                                             \
                                                                                               \
    static constexpr std::string_view kTypeName = #Record;                                     \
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
  { T::kTypeName } -> std::convertible_to<std::string_view>;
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

// The elements of a list that are there, in order: null elements, and an
// absent list, give none.
template <class T>
std::vector<T> Present(const std::vector<std::optional<T>>& list) {
  std::vector<T> out;
  out.reserve(list.size());
  for (const auto& item : list) {
    if (item) out.push_back(*item);
  }
  return out;
}
template <class T>
std::vector<T> Present(const std::optional<std::vector<std::optional<T>>>& list) {
  return list ? Present(*list) : std::vector<T>();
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

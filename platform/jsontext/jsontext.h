// JSON text for the program's own files and the identity service: nlohmann
// values read with plain error reasons, and written the way the service and
// the files expect: '<', '>' and '&' as \u003c, \u003e, \u0026, U+2028 and
// U+2029 escaped, invalid UTF-8 as \ufffd, objects in their insertion order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace jsontext {

using Value = nlohmann::ordered_json;

// Compact text.
std::string Marshal(const Value& v);
// Indented text: the first line as it is, every further line starting with
// prefix and then indent once per nesting level; an empty object or array
// stays "{}" or "[]"; no line end after the last line.
std::string MarshalIndent(const Value& v, std::string_view prefix, std::string_view indent);

// Parses one JSON value; only white space may follow it. Errors read like
// "unexpected end of JSON input" or "syntax error while parsing value -
// invalid literal; last read: 'x' at offset 1".
errors::Result<Value> Parse(std::string_view text);

// The member of an object that a record field of that key takes: the last
// one whose key is the same, or the same but for ASCII letter case; nullptr
// when there is none.
const Value* Field(const Value& object, std::string_view key);

// "null", "bool", "number", "string", "array" or "object".
std::string_view TypeName(const Value& v);

}  // namespace jsontext

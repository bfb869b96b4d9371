// The one JSON form of everything the host writes: compact, object members in ascending byte order of
// their names at every depth, non-ASCII as raw UTF-8, control characters escaped, integers without
// fraction, other numbers in their shortest round-trip form.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json-string.h"  // append_json_string

namespace velmora {

// nlohmann's default object type is a std::map<std::string, ...>; std::string compares its bytes as
// unsigned char, so iteration order is byte order.
using Json = nlohmann::json;

// The deepest nesting the host writes: forming a value is recursive, and a deeper one would exhaust
// the stack. Callers refuse values deeper than this (json_depth) before forming them.
inline constexpr std::size_t kMaxJsonDepth = 512;

// How deeply `value` nests (a scalar is 0, [] and {} are 1); counted without recursion.
std::size_t json_depth(const Json& value);

std::string to_json_form(const Json& value);
void append_json_form(std::string& out, const Json& value);

}  // namespace velmora

/*
 * Writes a Json value as compact JSON text and measures how deeply it nests. append_json_form
 * walks the value recursively, appending to one string, and to_json_form starts that string empty.
 * DrawingStore::save writes files with to_json_form, and DrawingStore::load compares json_depth
 * with kMaxJsonDepth.
 */
#include "json-form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace velmora {

namespace {

void append_number(std::string& out, double value) {
  // NaN and the infinities have no JSON form, so they become null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  // Integral values within the exactly representable range print as integers ("2", not "2.0").
  if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0) {
    auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value)).ptr;
    out.append(buffer, end);
    return;
  }
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;  // shortest round trip
  out.append(buffer, end);
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  // 24 bytes hold the 20 digits of the largest 64-bit value plus a sign.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace

void append_json_form(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    // A discarded value, such as a failed parse, prints as null, like binary data below, so every
    // type gets some output.
    case Json::value_t::discarded: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: append_number(out, value.get<double>()); break;
    case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append_json_form(out, item);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, member.key());
        out += ':';
        append_json_form(out, member.value());
      }
      out += '}';
      break;
    }
    case Json::value_t::binary: out += "null"; break;
  }
}

std::size_t json_depth(const Json& value) {
  std::size_t deepest = 0;
  // Uses an explicit stack rather than recursion, so measuring a very deep value does not deepen
  // the call stack. A scalar has depth 0, [] has depth 1, and {"a":[1]} has depth 2.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *item) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

std::string to_json_form(const Json& value) {
  std::string out;
  append_json_form(out, value);
  return out;
}

}  // namespace velmora

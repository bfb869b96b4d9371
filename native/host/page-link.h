// What passes between the core and the shell: the answer to a command the page invoked, the type of
// the command table, and the size from which a line travels to the page on its own. Plain C++; the
// shell includes it, the core never includes the shell.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// The answer to an invocation: the JSON text of the value, or the error text the page's promise is
// rejected with.
struct InvokeResult {
  bool ok = true;
  std::string text = "null";

  static InvokeResult value(std::string json) { return {true, std::move(json)}; }
  static InvokeResult error(std::string message) { return {false, std::move(message)}; }
};

// Handles a command the page invoked, with its arguments as JSON text. nullopt: not a command of the
// table; the shell then rejects the call with its command-not-found error.
using CommandHandler = std::function<std::optional<InvokeResult>(std::string_view name, std::string_view args_json)>;

// A line (a JSON string literal as handed to the page) of this many bytes or more is large: the line
// pump hands it over in a batch of its own, and the shell passes such a lone payload to the page as a
// function argument instead of inside a script.
inline constexpr std::size_t kLargeLine = 256 << 10;

}  // namespace velmora

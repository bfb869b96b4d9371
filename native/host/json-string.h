// JSON string literals, the one escaper of the host and the shell.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Appends `text` as a JSON string literal (quotes included): `"` and `\` escaped, control characters
// as their short escape or \u00XX, the line breaks U+2028 and U+2029 as \u2028 and \u2029, everything
// else (non-ASCII bytes included) as it is. `text` must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

}  // namespace velmora

// Strict UTF-8 decoding: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::utf8 {

struct CodePoint {
  std::uint32_t value;
  std::size_t length;  // bytes
};

// Decodes the code point starting at `text[at]`; nullopt when the bytes there are not valid UTF-8.
std::optional<CodePoint> decode(std::string_view text, std::size_t at);

bool is_valid(std::string_view text);

// The offset of the first byte that does not start valid UTF-8; nullopt when the whole text is valid.
std::optional<std::size_t> first_invalid(std::string_view text);

// `text` with every invalid byte replaced by U+FFFD.
std::string repaired(std::string_view text);

}  // namespace velmora::utf8

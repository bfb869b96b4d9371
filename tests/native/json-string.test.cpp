#include "json-string.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

std::string literal_of(std::string_view text, std::string out = {}) {
  append_json_string(out, text);
  return out;
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      // Escapes at both ends and side by side; DEL and non-ASCII stay raw, but for the two Unicode line
      // breaks, which a reader may split lines on.
      {"\n\"x\"\n", R"("\n\"x\"\n")"},
      {"\x7f\xC3\xA9\xE2\x80\xA7\xF0\x9F\x93\x88", "\"\x7f\xC3\xA9\xE2\x80\xA7\xF0\x9F\x93\x88\""},
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"a\xE2\x80\xA9"
       "b\xE2\x80\xA8\xE2\x80\xA8",
       R"("a\u2029b\u2028\u2028")"},
      // A cut sequence at the end is left as it is.
      {"x\xE2\x80", "\"x\xE2\x80\""},
      // What the shell quotes: an event name and an error text that names a command.
      {"window:resized", R"("window:resized")"},
      {"invalid args for command `x\"y`: not JSON", R"("invalid args for command `x\"y`: not JSON")"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(literal_of(text), expected) << text;
  }
}

TEST(JsonString, AppendsAfterWhatIsThere) { EXPECT_EQ(literal_of("k", "(\"a\","), R"(("a","k")"); }

TEST(JsonString, EveryAsciiByteReadsBackAsItself) {
  for (int byte = 0; byte < 0x80; ++byte) {
    std::string text = "<" + std::string(1, static_cast<char>(byte)) + ">";
    std::string literal = literal_of(text);
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text) << "byte " << byte;
  }
}

}  // namespace
}  // namespace velmora

/*
 * Strictly decodes UTF-8 one code point at a time: first_invalid walks the text with decode,
 * is_valid asks whether it stopped anywhere, and repaired copies decodable sequences, writing
 * U+FFFD for each bad byte and resuming at the next.
 */
#include "utf8.h"

namespace velmora::utf8 {

std::optional<CodePoint> decode(std::string_view text, std::size_t at) {
  // `at` must be below text.size(), because the lead byte is read without a check.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  if (length == 1) return CodePoint{lead, 1};
  // Keeps only the lead's payload bits: for length 3, 0x7F >> 3 is 0x0F.
  std::uint32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms fail here: C0 80 decodes to 0, which is below minimum[2].
  if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return CodePoint{value, length};
}

bool is_valid(std::string_view text) { return !first_invalid(text); }

std::optional<std::size_t> first_invalid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    auto point = decode(text, i);
    if (!point) return i;
    i += point->length;
  }
  return std::nullopt;
}

std::string repaired(std::string_view text) {
  if (is_valid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    if (auto point = decode(text, i)) {
      out.append(text, i, point->length);
      i += point->length;
    } else {
      // Each failing byte gets its own replacement: a truncated E2 82 yields two of them.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace velmora::utf8

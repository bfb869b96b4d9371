// libFuzzer target over the host's input side: line reading and framing, UTF-8 decoding and repair,
// and the JSON form of what the host writes. Any input must leave every invariant below holding;
// AddressSanitizer and UBSan catch what the checks do not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framing.h"
#include "json-form.h"
#include "utf8.h"

using namespace velmora;

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Walks `text` code point by code point; the walk succeeds exactly when is_valid says so.
void check_utf8(std::string_view text) {
  std::size_t at = 0;
  bool walked = true;
  while (at < text.size()) {
    auto point = utf8::decode(text, at);
    if (!point) {
      walked = false;
      break;
    }
    check(point->length >= 1 && point->length <= 4 && at + point->length <= text.size(), "decode length");
    check(point->value <= 0x10FFFF && !(point->value >= 0xD800 && point->value <= 0xDFFF), "decoded value");
    at += point->length;
  }
  check(walked == utf8::is_valid(text), "decode agrees with is_valid");
  std::string repaired = utf8::repaired(text);
  check(utf8::is_valid(repaired), "repaired text is valid");
  if (walked) check(repaired == text, "valid text is its own repair");
}

bool starts_or_ends_with_white_space(std::string_view text) {
  auto first = utf8::decode(text, 0);
  if (first && is_unicode_white_space(first->value)) return true;
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    auto last = utf8::decode(text, text.size() - back);
    if (last && last->length == back) return is_unicode_white_space(last->value);
  }
  return false;
}

void check_framed(const std::string& raw) {
  auto framed = frame_line(raw);
  if (!framed) return;
  check(!framed->empty(), "a framed line is not empty");
  check(utf8::is_valid(*framed), "a framed line is UTF-8");
  check(framed->find('\n') == std::string::npos, "a framed line has no LF");
  check(!starts_or_ends_with_white_space(*framed), "a framed line is trimmed");
  check(raw.find(*framed) != std::string::npos, "a framed line is part of its raw line");
}

// The JSON form of a parsed value parses back to the same value and is a fixed point.
void check_json_form(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return;
  std::size_t depth = json_depth(value);
  check(depth <= text.size(), "a value nests no deeper than its text is long");
  if (depth > kMaxJsonDepth) return;  // the host refuses these before forming them
  std::string form;
  try {
    form = to_json_form(value);
  } catch (const Json::exception&) {
    check(false, "to_json_form threw on a parsed value");
  }
  check(utf8::is_valid(form), "the JSON form is UTF-8");
  check(form.find('\n') == std::string::npos, "the JSON form is one line");
  Json again = Json::parse(form, nullptr, false);
  check(!again.is_discarded(), "the JSON form parses");
  check(to_json_form(again) == form, "the JSON form is a fixed point");
}

void check_json_string(std::string_view text) {
  std::string literal;
  std::string valid = utf8::repaired(text);
  append_json_string(literal, valid);
  Json back = Json::parse(literal, nullptr, false);
  check(back.is_string() && back.get<std::string>() == valid, "a string literal reads back");
}

// Every byte read by LineReader comes out in its lines, in order.
void check_reader(std::string_view data) {
  int fd = memfd_create("fuzz-input", 0);
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t n = write(fd, data.data() + written, data.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  LineReader reader(fd);
  std::string joined, line;
  for (int guard = 0; guard < 1 << 20; ++guard) {
    auto result = reader.next(line);
    if (result == LineReader::Result::End) break;
    check(result == LineReader::Result::Line, "a memory file reads without failure");
    auto lf = line.find('\n');
    check(lf == std::string::npos || lf == line.size() - 1, "one line, LF only at its end");
    joined += line;
    check_framed(line);
  }
  close(fd);
  check(joined == data.substr(0, written), "lines join to the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  check_reader(data);
  check_utf8(data);
  check_json_form(data);
  check_json_string(data);
  return 0;
}

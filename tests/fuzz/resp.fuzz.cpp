// libFuzzer target: the RESP reader (native/host/resp.cpp) on any bytes a broker could send. The
// input is read twice, whole and in pieces whose sizes come from its first byte; both reads must give
// the same replies and the same verdict, and neither may crash, leak or overflow (ASan, UBSan).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "resp.h"

namespace {

void describe(const velmora::RespValue& value, std::string& out) {
  out += std::to_string(static_cast<int>(value.type)) + ":" + value.text + ":" + std::to_string(value.integer) + "[";
  for (const auto& item : value.items) describe(item, out);
  out += "]";
}

// Every reply the reader makes of `bytes` fed in pieces of `piece` bytes (0: whole), and its error.
std::string read_all(std::string_view bytes, std::size_t piece) {
  velmora::RespReader::Limits limits;
  limits.bulk = 1 << 16;
  limits.items = 1 << 12;
  velmora::RespReader reader(limits);
  std::string out, error;
  std::size_t step = piece ? piece : bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size() && error.empty(); at += step) {
    reader.feed(bytes.substr(at, step));
    while (auto value = reader.next(error)) describe(*value, out += "|");
  }
  return out + "#" + (error.empty() ? "" : "bad");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = 1 + data[0] % 17;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (read_all(bytes, 0) != read_all(bytes, piece)) std::abort();
  return 0;
}

// RESP, the Redis protocol: commands written as arrays of bulk strings, and an incremental reader of
// replies that is bounded (sizes, counts, nesting) so that a broker cannot make the host allocate
// without limit or recurse without end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct RespValue {
  enum class Type { Simple, Error, Integer, Bulk, Nil, Array };
  Type type = Type::Nil;
  std::string text;  // Simple, Error, Bulk
  long long integer = 0;
  std::vector<RespValue> items;  // Array

  bool is_text() const { return type == Type::Simple || type == Type::Bulk; }
};

// One command in RESP: *<n>\r\n then $<len>\r\n<bytes>\r\n for each argument.
std::string resp_command(const std::vector<std::string>& args);

class RespReader {
 public:
  struct Limits {
    std::size_t bulk = std::size_t{512} << 20;  // Redis's own largest string
    std::size_t items = std::size_t{1} << 20;
    std::size_t depth = 8;
  };

  RespReader() = default;
  explicit RespReader(Limits limits) : limits_(limits) {}

  void feed(std::string_view bytes) { buffer_.append(bytes); }

  // The next complete reply, or nullopt when more bytes are needed. A malformed or oversized reply sets
  // `error` (and returns nullopt); the connection is then beyond repair.
  std::optional<RespValue> next(std::string& error);

  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  enum class Step { Done, More, Bad };
  Step parse(std::size_t& at, RespValue& value, std::size_t depth, std::string& error);

  Limits limits_;
  std::string buffer_;
  std::size_t start_ = 0;
};

}  // namespace velmora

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
  // One value at start_ whose header is complete: a scalar, or an array's header (items follow).
  Step parse_one(RespValue& value, long long& count, std::string& error);

  Limits limits_;
  std::string buffer_;
  std::size_t start_ = 0;  // the first byte not parsed yet
  // The arrays of the reply being read, outermost first, with the items each still waits for: the
  // parse goes on where it stopped when more bytes come, so a reply costs time linear in its size.
  struct Open {
    RespValue value;
    long long left;
  };
  std::vector<Open> open_;
  // The buffer size at which the value at start_ can be complete (a bulk string's end): until then
  // nothing is parsed again.
  std::size_t wanted_ = 0;
};

}  // namespace velmora

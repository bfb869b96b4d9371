/*
 * Encodes commands and decodes replies in RESP. resp_command writes a command as an array of bulk
 * strings. RespReader::next drives parse_one, which reads one header or scalar at buffer_[start_].
 * Arrays still being filled wait on the open_ stack until their items arrive. next returns a value
 * only when a whole top-level reply is complete, and nullopt either for "need more bytes" or with
 * `error` set. The stack, start_ and wanted_ persist between calls, so a reply may arrive in any
 * number of pieces.
 */
#include "resp.h"

#include <algorithm>
#include <charconv>

namespace velmora {

std::string resp_command(const std::vector<std::string>& args) {
  // {"GET","k"} becomes "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n"; the lengths make any bytes, CR and LF
  // included, safe inside an argument.
  std::string out = "*" + std::to_string(args.size()) + "\r\n";
  for (const std::string& arg : args) {
    out += "$" + std::to_string(arg.size()) + "\r\n";
    out += arg;
    out += "\r\n";
  }
  return out;
}

std::optional<RespValue> RespReader::next(std::string& error) {
  for (;;) {
    // wanted_ is the buffer size a partly received bulk string needs, so it is not rescanned on
    // each small arrival.
    if (buffer_.size() < wanted_) return std::nullopt;
    RespValue value;
    long long count = 0;
    Step step = parse_one(value, count, error);
    if (step != Step::Done) return std::nullopt;
    // A non-empty array is pushed and filled by the values that follow. An empty array (count 0)
    // is complete as it stands and falls through.
    if (value.type == RespValue::Type::Array && count > 0) {
      if (open_.size() + 1 > limits_.depth) {
        error = "the broker's reply nests deeper than " + std::to_string(limits_.depth) + " levels";
        return std::nullopt;
      }
      // The reservation is capped at 4096 so a large announced count does not allocate before its
      // items arrive.
      value.items.reserve(static_cast<std::size_t>(std::min<long long>(count, 4096)));
      open_.push_back({std::move(value), count});
      continue;
    }
    // A complete value: it fills its array, which may complete the one around it, and so on.
    while (!open_.empty()) {
      Open& parent = open_.back();
      parent.value.items.push_back(std::move(value));
      // Each finished array becomes the value filling its parent. Example: for
      // "*2\r\n*1\r\n:1\r\n:2\r\n", the :1 completes the inner array, which then fills one slot of
      // the outer one, and the :2 completes the outer one.
      if (--parent.left > 0) break;
      value = std::move(parent.value);
      open_.pop_back();
    }
    // What is parsed has been copied out: the bytes before start_ are not needed any more.
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    } else if (start_ > (1 << 20) && start_ > buffer_.size() / 2) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    // Otherwise an array is still open, and the loop parses its next item.
    if (open_.empty()) return value;
  }
}

RespReader::Step RespReader::parse_one(RespValue& value, long long& count, std::string& error) {
  std::size_t at = start_;
  if (at >= buffer_.size()) return Step::More;
  std::size_t end = buffer_.find("\r\n", at);
  if (end == std::string::npos) {
    // A header line is short; a long one without its end is not RESP.
    if (buffer_.size() - at > 64 && buffer_[at] != '+' && buffer_[at] != '-') {
      error = "the broker's reply has a header line without its end";
      return Step::Bad;
    }
    if (buffer_.size() - at > limits_.bulk) {
      error = "the broker's reply has a status line longer than " + std::to_string(limits_.bulk) + " bytes";
      return Step::Bad;
    }
    return Step::More;
  }
  char kind = buffer_[at];
  std::string_view line(buffer_.data() + at + 1, end - at - 1);
  auto number = [&](long long& n) {
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    // The whole line must be a number: ":12x" or an empty ":" is refused.
    return ec == std::errc() && ptr == line.data() + line.size() && !line.empty();
  };
  std::size_t after = end + 2;
  switch (kind) {
    case '+':
    case '-':
      value.type = kind == '+' ? RespValue::Type::Simple : RespValue::Type::Error;
      value.text = std::string(line);
      start_ = after;
      return Step::Done;
    case ':':
      value.type = RespValue::Type::Integer;
      if (!number(value.integer)) break;
      start_ = after;
      return Step::Done;
    case '$': {
      long long length = 0;
      if (!number(length) || length < -1) break;
      // A length of -1 is RESP's null string and becomes Nil, as does an array count of -1 below.
      if (length == -1) {
        value.type = RespValue::Type::Nil;
        start_ = after;
        return Step::Done;
      }
      if (static_cast<unsigned long long>(length) > limits_.bulk) {
        error = "the broker's reply has a string of " + std::to_string(length) + " bytes, more than " +
                std::to_string(limits_.bulk);
        return Step::Bad;
      }
      std::size_t size = static_cast<std::size_t>(length);
      if (buffer_.size() < after + size + 2) {
        wanted_ = after + size + 2;
        return Step::More;
      }
      wanted_ = 0;
      // The body must end in CRLF exactly where the length says; otherwise the reply is refused as
      // not RESP.
      if (buffer_.compare(after + size, 2, "\r\n") != 0) break;
      value.type = RespValue::Type::Bulk;
      value.text.assign(buffer_, after, size);
      start_ = after + size + 2;
      return Step::Done;
    }
    case '*': {
      if (!number(count) || count < -1) break;
      if (count == -1) {
        value.type = RespValue::Type::Nil;
        start_ = after;
        return Step::Done;
      }
      if (static_cast<unsigned long long>(count) > limits_.items) {
        error = "the broker's reply has an array of " + std::to_string(count) + " items, more than " +
                std::to_string(limits_.items);
        return Step::Bad;
      }
      value.type = RespValue::Type::Array;
      // Only the header is consumed; the items are parsed by the following calls from next.
      start_ = after;
      return Step::Done;
    }
    default: break;
  }
  error =
      "the broker's reply is not RESP (it starts with byte " + std::to_string(static_cast<unsigned char>(kind)) + ")";
  return Step::Bad;
}

}  // namespace velmora

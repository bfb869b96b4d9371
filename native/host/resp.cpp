#include "resp.h"

#include <charconv>

namespace velmora {

std::string resp_command(const std::vector<std::string>& args) {
  std::string out = "*" + std::to_string(args.size()) + "\r\n";
  for (const std::string& arg : args) {
    out += "$" + std::to_string(arg.size()) + "\r\n";
    out += arg;
    out += "\r\n";
  }
  return out;
}

std::optional<RespValue> RespReader::next(std::string& error) {
  std::size_t at = start_;
  RespValue value;
  Step step = parse(at, value, 0, error);
  if (step != Step::Done) return std::nullopt;
  start_ = at;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > (1 << 20) && start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return value;
}

RespReader::Step RespReader::parse(std::size_t& at, RespValue& value, std::size_t depth, std::string& error) {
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
    return ec == std::errc() && ptr == line.data() + line.size() && !line.empty();
  };
  std::size_t after = end + 2;
  switch (kind) {
    case '+':
    case '-':
      value.type = kind == '+' ? RespValue::Type::Simple : RespValue::Type::Error;
      value.text = std::string(line);
      at = after;
      return Step::Done;
    case ':':
      value.type = RespValue::Type::Integer;
      if (!number(value.integer)) break;
      at = after;
      return Step::Done;
    case '$': {
      long long length = 0;
      if (!number(length) || length < -1) break;
      if (length == -1) {
        value.type = RespValue::Type::Nil;
        at = after;
        return Step::Done;
      }
      if (static_cast<unsigned long long>(length) > limits_.bulk) {
        error = "the broker's reply has a string of " + std::to_string(length) + " bytes, more than " +
                std::to_string(limits_.bulk);
        return Step::Bad;
      }
      std::size_t size = static_cast<std::size_t>(length);
      if (buffer_.size() < after + size + 2) return Step::More;
      if (buffer_.compare(after + size, 2, "\r\n") != 0) break;
      value.type = RespValue::Type::Bulk;
      value.text.assign(buffer_, after, size);
      at = after + size + 2;
      return Step::Done;
    }
    case '*': {
      long long count = 0;
      if (!number(count) || count < -1) break;
      if (count == -1) {
        value.type = RespValue::Type::Nil;
        at = after;
        return Step::Done;
      }
      if (static_cast<unsigned long long>(count) > limits_.items) {
        error = "the broker's reply has an array of " + std::to_string(count) + " items, more than " +
                std::to_string(limits_.items);
        return Step::Bad;
      }
      if (depth + 1 > limits_.depth) {
        error = "the broker's reply nests deeper than " + std::to_string(limits_.depth) + " levels";
        return Step::Bad;
      }
      value.type = RespValue::Type::Array;
      value.items.clear();
      std::size_t cursor = after;
      for (long long i = 0; i < count; ++i) {
        RespValue item;
        Step step = parse(cursor, item, depth + 1, error);
        if (step != Step::Done) return step;
        value.items.push_back(std::move(item));
      }
      at = cursor;
      return Step::Done;
    }
    default: break;
  }
  error =
      "the broker's reply is not RESP (it starts with byte " + std::to_string(static_cast<unsigned char>(kind)) + ")";
  return Step::Bad;
}

}  // namespace velmora

#include "framing.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

#include "utf8.h"

namespace velmora {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kKeptCapacity = 16 * kReadChunk;
// From this size on a line counts as long for the growth of the buffer.
constexpr std::size_t kLongLine = 1 << 20;
constexpr std::size_t kLongLineGrowth = 16;
// A read error that repeats at once on every attempt ends the input rather than spinning.
constexpr int kFailuresBeforeEnd = 5;

// The length of the white space at the end of `text`, which is valid UTF-8.
std::size_t trailing_white_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto point = utf8::decode(text, start);
    if (!point || !is_unicode_white_space(point->value)) break;
    end = start;
  }
  return text.size() - end;
}

std::size_t leading_white_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto point = utf8::decode(text, at);
    if (!point || !is_unicode_white_space(point->value)) break;
    at += point->length;
  }
  return at;
}

// Asks the kernel to back the whole 2 MiB pages of [data, data + size) with huge pages: a long line
// touches every page of its buffer once, and where fresh memory is dear (a virtual machine's page
// faults) that halves the time to read a 100 MB line. Advice only: nothing changes where the kernel
// does not take it.
void advise_huge_pages(char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<std::string> frame_line(std::string line) {
  if (!utf8::is_valid(line)) return std::nullopt;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  line.resize(line.size() - trailing_white_space(line));
  line.erase(0, leading_white_space(line));
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> refusal_of(std::string_view line) {
  auto at = utf8::first_invalid(line);
  if (!at) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(line[*at]);
  return std::string("it is not UTF-8 (byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF] + " at offset " +
         std::to_string(*at) + ")";
}

bool LineReader::fill() {
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  std::size_t old_size = buffer_.size();
  if (old_size + kReadChunk > buffer_.capacity() && old_size >= kLongLine) {
    // A long line's buffer grows sixteenfold (up to the longest line taken) rather than twofold:
    // memory the line has not reached is only reserved, and each growth copies the line so far, so a
    // 100 MB line is copied about 7 MB's worth on the way instead of its whole size.
    std::size_t limit = max_line_ > SIZE_MAX / 2 ? SIZE_MAX / 2 : max_line_ + 2 + kReadChunk;
    std::size_t grown = buffer_.capacity() > limit / kLongLineGrowth ? limit : buffer_.capacity() * kLongLineGrowth;
    if (grown >= old_size + kReadChunk) {
      buffer_.reserve(grown);
      advise_huge_pages(buffer_.data(), buffer_.capacity());
    }
  }
  buffer_.resize(old_size + kReadChunk);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + old_size, kReadChunk);
    if (n > 0) {
      buffer_.resize(old_size + static_cast<std::size_t>(n));
      failures_in_a_row_ = 0;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {  // non-blocking input: wait for data
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, -1) >= 0) continue;
    }
    buffer_.resize(old_size);
    if (n == 0 || ++failures_in_a_row_ >= kFailuresBeforeEnd) end_ = true;
    return false;
  }
}

void LineReader::take(std::string& line, std::size_t end) {
  if (start_ == 0 && end == buffer_.size()) {
    line = std::move(buffer_);  // a long line is handed over, not copied
    buffer_ = std::string();
  } else {
    line.assign(buffer_, start_, end - start_);
    start_ = end;
  }
  if (buffer_.capacity() > kKeptCapacity) {  // give the memory of a long line back
    buffer_ = buffer_.substr(start_);
    start_ = 0;
  }
}

namespace {

// The length of a line's content: without its LF and a CR before it.
std::size_t content_length(std::string_view raw) {
  std::size_t n = raw.size();
  if (n > 0 && raw[n - 1] == '\n') --n;
  if (n > 0 && raw[n - 1] == '\r') --n;
  return n;
}

}  // namespace

LineReader::Result LineReader::next(std::string& line) {
  std::size_t scanned = start_;
  for (;;) {
    std::size_t lf = buffer_.find('\n', scanned);
    if (lf != std::string::npos) {
      if (content_length(std::string_view(buffer_).substr(start_, lf + 1 - start_)) > max_line_) {
        refused_size_ = content_length(std::string_view(buffer_).substr(start_, lf + 1 - start_));
        start_ = lf + 1;
        line.clear();
        return Result::TooLong;
      }
      take(line, lf + 1);
      return Result::Line;
    }
    // One CR may still be dropped from the end, so a line is refused only past the limit plus one.
    if (std::size_t pending = buffer_.size() - start_; pending > max_line_ && pending - max_line_ > 1) {
      return refuse(line, pending);
    }
    scanned = buffer_.size() - start_;  // position relative to start_ after fill() compacts
    if (!fill()) {
      if (!end_) {
        buffer_.clear();  // a failed read drops the line it interrupted
        start_ = 0;
        return Result::Failed;
      }
      if (buffer_.size() > start_) {  // a last line without LF
        if (content_length(std::string_view(buffer_).substr(start_)) > max_line_) {
          refused_size_ = content_length(std::string_view(buffer_).substr(start_));
          buffer_.clear();
          start_ = 0;
          line.clear();
          return Result::TooLong;
        }
        take(line, buffer_.size());
        return Result::Line;
      }
      return Result::End;
    }
  }
}

LineReader::Result LineReader::refuse(std::string& line, std::size_t counted) {
  line.clear();
  std::string().swap(buffer_);  // give the memory back at once
  start_ = 0;
  for (;;) {
    if (!fill()) {
      // End of input or a read error: the refused line ends here either way.
      refused_size_ = counted;
      buffer_.clear();
      return Result::TooLong;
    }
    std::size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::size_t tail = lf;
      if (tail > 0 && buffer_[tail - 1] == '\r') --tail;
      refused_size_ = counted + tail;
      start_ = lf + 1;
      return Result::TooLong;
    }
    counted += buffer_.size();
    buffer_.clear();
  }
}

}  // namespace velmora

// Input framing: lines end with LF (a CR before it is removed), the last line may end at end of input,
// lines that are not valid UTF-8 are dropped, Unicode white space is trimmed from both ends, and lines
// left empty are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Every White_Space character of Unicode (U+FEFF, the byte-order mark, is not one).
bool is_unicode_white_space(char32_t c);

// Turns the raw bytes of one line (its LF included, if it had one) into the text to forward, or
// nullopt when the line is to be dropped or skipped.
std::optional<std::string> frame_line(std::string line);

// Why a line is not forwarded although it has content ("it is not UTF-8 (byte 0xFF at offset 3)"), or
// nullopt when it has none (empty or white space only) or is forwarded. Readers log it with the line's
// number: frame_line drops such a line without a word.
std::optional<std::string> refusal_of(std::string_view line);

// Reads LF-terminated lines from a file descriptor. A line longer than the limit is read to its end
// but not kept: memory stays near the limit whatever the input.
class LineReader {
 public:
  enum class Result { Line, Failed, TooLong, End };

  explicit LineReader(int fd, std::size_t max_line = SIZE_MAX) : fd_(fd), max_line_(max_line) {}

  // Reads the next line into `line` (its LF kept). Failed: a read error; the partial line is
  // discarded and reading can go on. TooLong: a line of more than `max_line` bytes (LF and a CR
  // before it not counted) was skipped; `line` is left empty and refused_size() tells its length.
  // End: end of input, or read errors repeating without progress.
  Result next(std::string& line);

  // The length of the last line refused as too long (LF and CR not counted).
  std::size_t refused_size() const { return refused_size_; }

 private:
  bool fill();                                    // false on a read error or end of input (see end_)
  void take(std::string& line, std::size_t end);  // moves buffer_[start_, end) into line

  // Skips the rest of a line that is too long, up to and including its LF.
  Result refuse(std::string& line, std::size_t counted);

  int fd_;
  std::size_t max_line_;
  std::size_t refused_size_ = 0;
  std::string buffer_;
  std::size_t start_ = 0;
  bool end_ = false;
  int failures_in_a_row_ = 0;
};

}  // namespace velmora

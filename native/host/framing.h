// Input framing: lines end with LF (a CR before it is removed), the last line may end at end of input,
// lines that are not valid UTF-8 are dropped, Unicode white space is trimmed from both ends, and lines
// left empty are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Every White_Space character of Unicode (U+FEFF, the byte-order mark, is not one).
bool is_unicode_white_space(char32_t c);

// Turns the raw bytes of one line (its LF included, if it had one) into the text to forward, or
// nullopt when the line is to be dropped or skipped.
std::optional<std::string> frame_line(std::string line);

// Reads LF-terminated lines from a file descriptor, with no length limit.
class LineReader {
 public:
  enum class Result { Line, Failed, End };

  explicit LineReader(int fd) : fd_(fd) {}

  // Reads the next line into `line` (its LF kept). Failed: a read error; the partial line is
  // discarded and reading can go on. End: end of input, or read errors repeating without progress.
  Result next(std::string& line);

 private:
  bool fill();  // false on a read error or end of input (see end_)
  void take(std::string& line, std::size_t end);  // moves buffer_[start_, end) into line

  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool end_ = false;
  int failures_in_a_row_ = 0;
};

}  // namespace velmora

// The input reader: waits for the page's readiness (or a time limit), writes "__READY__", then turns
// every input line into a `command` event for the page. Lines are handed to the pump whether or not a
// page listens yet; the delivery side holds them until one does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace velmora {

class StdoutWriter;
class LinePump;

// Set by `frontend_ready`, never cleared.
class ReadyFlag {
 public:
  static ReadyFlag& process();
  void set();
  bool is_set();
  // Waits until the flag is set, at most `limit`; returns whether it is set.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
};

struct ReadinessTiming {
  // "__READY__" is written once the page is ready, or after this long if it never says so.
  std::chrono::milliseconds limit{2000};
};

inline constexpr std::string_view kReadyLine = "__READY__";

// The largest input line accepted, in bytes (its LF or CR LF not counted). A longer line is read to
// its end without being kept, refused with an ERROR log line, and the lines after it go on as usual.
inline constexpr std::size_t kMaxLineBytes = std::size_t{128} << 20;

// The reader thread's body: readiness wait, the readiness line, then every framed line of `fd` into
// `pump` until end of input.
void read_input(int fd, ReadyFlag& ready, StdoutWriter& out, LinePump& pump, ReadinessTiming timing = {},
                std::size_t max_line = kMaxLineBytes);

}  // namespace velmora

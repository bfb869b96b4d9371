// The input reader: waits for the page's readiness (or a time limit), writes "__READY__", then turns
// every input line into a `command` event for the page.
#pragma once

#include <chrono>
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

 private:
  std::mutex mutex_;
  bool ready_ = false;
};

struct ReadinessTiming {
  std::chrono::milliseconds poll{50};
  std::chrono::milliseconds limit{2000};
  std::chrono::milliseconds grace{100};
};

inline constexpr std::string_view kReadyLine = "__READY__";

// The reader thread's body: readiness wait, the readiness line, then every framed line of `fd` into
// `pump` until end of input.
void read_input(int fd, ReadyFlag& ready, StdoutWriter& out, LinePump& pump, ReadinessTiming timing = {});

}  // namespace velmora

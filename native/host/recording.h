// Recordings: every inbound line with its arrival time, one JSON object a line,
//   {"line":"<the line as read>","t":<milliseconds since 1970-01-01 UTC, with a fraction>}
// Lines are kept as strings (a line that is not JSON is recorded too, so a replay meets the same
// diagnostics). Nothing else goes into the file: no addresses, no credentials.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct RecordedLine {
  double t = 0;  // ms since the epoch
  std::string line;
};

// The recording line for `line` arriving at `t`, without LF.
std::string recording_line(std::string_view line, double t);

// A recording line read back, or nullopt with `error` set.
std::optional<RecordedLine> parse_recording_line(std::string_view text, std::string& error);

// The wall clock in ms since the epoch.
double now_ms();

// `--from TIME`: seconds from the start ("90", "90s", "1.5m", "2h", "1:30", "1:02:03"), or a UTC time
// "2026-12-17T02:00:00Z" (fraction allowed). The result is either an offset from the start or an
// absolute time, in ms.
struct FromTime {
  bool absolute = false;
  double ms = 0;
  // The first arrival time at or after which pacing starts, for a recording starting at `start`.
  double resolve(double start) const { return absolute ? ms : start + ms; }
};
std::optional<FromTime> parse_from_time(std::string_view text, std::string& error);

// A duration in ms from "10", "10s", "1.5m", "2h" (seconds unless a unit says otherwise), at most a
// day; nullopt with `error` set (naming `option`) otherwise.
std::optional<double> parse_duration(std::string_view text, std::string_view option, std::string& error);

// Appends recording lines to a file, from any thread.
class Recorder {
 public:
  ~Recorder();
  // nullptr with `error` set when the file cannot be opened for appending.
  static Recorder* open(const std::string& path, std::string& error);
  void record(std::string_view line);

 private:
  explicit Recorder(std::FILE* file) : file_(file) {}
  std::mutex mutex_;
  std::FILE* file_;
};

}  // namespace velmora

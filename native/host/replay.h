// Replay: lines with their arrival times, from a recording file or a session's input stream, handed
// to the input path at their own pace (scaled by the speed), or as fast as the page takes them.
// Lines that arrived before the starting time are handed over at once, so the picture at that time is
// complete; pacing starts there. Keys (from the terminal): space or p pauses and resumes, n steps one
// line while paused, + and - double and halve the speed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "logger.h"
#include "recording.h"
#include "redis-link.h"
#include "redis-url.h"

namespace velmora {

// The next recorded line, or nullopt at the end.
using ReplaySource = std::function<std::optional<RecordedLine>()>;

struct ReplayOptions {
  double speed = 1;
  bool max = false;
  std::optional<FromTime> from;
  // A longer silence between two lines is shortened to this (ms), with an INFO line.
  double max_gap_ms = 10000;
};

class ReplayControl {
 public:
  // Applies one key; returns a text saying what changed, empty when the key means nothing.
  std::string key(char c);
  // Waits until the line arriving at `t` (ms, recording time) is due; returns at once at --max.
  void wait_until_due(double t);
  // Starts pacing with `t` as the recording time of now.
  void start_pacing(double t, const ReplayOptions& options);
  bool paused();
  double speed();

 private:
  using Clock = std::chrono::steady_clock;
  void rebase_locked(double t);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pacing_ = false;
  bool max_ = false;
  bool paused_ = false;
  int steps_ = 0;
  double speed_ = 1;
  double base_t_ = 0;  // recording time at base_clock_
  double current_t_ = 0;
  Clock::time_point base_clock_;
};

// A source reading a recording file (bad lines are reported as log lines and skipped; a line longer
// than `max_line` bytes is skipped as it is read, never held). nullptr with `error` when the file
// cannot be opened.
ReplaySource recording_source(const std::string& path, std::string& error, std::size_t max_line = SIZE_MAX);

// Why `path` cannot be replayed (no such file, a directory, not readable), or empty when it can.
std::string recording_problem(const std::string& path);

// Log lines of a replay within a rate limit: at most kPerSecond a second, the rest counted and said in
// one line when the second is over (or when the replay ends).
class ReplayDiagnostics {
 public:
  static constexpr int kPerSecond = 20;
  void say(log::Level level, const std::string& message);
  void flush();

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex mutex_;
  Clock::time_point window_{};
  int sent_ = 0;
  std::size_t left_out_ = 0;
};
ReplayDiagnostics& replay_diagnostics();

// A source reading a session: its snapshot (all at the time of its last entry), then its input stream
// from there, entries timed by their ids. nullptr with `error` when the broker cannot be reached.
ReplaySource stream_source(const RedisUrl& url, const RedisLinkOptions& options, std::string& error);

// Plays the source to `line`; returns the number of lines handed over.
std::size_t replay(const ReplaySource& source, const ReplayOptions& options, ReplayControl& control,
                   const std::function<void(std::string)>& line);

}  // namespace velmora

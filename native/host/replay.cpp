/*
 * Replays recorded lines with their arrival times to a callback. A ReplaySource yields lines from
 * either a recording file or a session's snapshot and input stream. replay() pulls from the
 * source, hands lines before the starting time over at once, then pauses each line in
 * ReplayControl::wait_until_due, which turns recording milliseconds into a wall-clock deadline.
 * Terminal keys on another thread change pause, step and speed under the same mutex and wake the
 * waiter through changed_. Diagnostics from every source go through one rate-limited
 * ReplayDiagnostics.
 */
#include "replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#include "framing.h"
#include "logger.h"
#include "stream-feed.h"

namespace velmora {

std::string ReplayControl::key(char c) {
  std::lock_guard lock(mutex_);
  std::string said;
  if (c == ' ' || c == 'p') {
    paused_ = !paused_;
    // On resume, the clock restarts from the last line played, so the time spent paused is not
    // counted as overdue and the next lines do not burst out at once.
    if (!paused_) rebase_locked(current_t_);
    said = paused_ ? "replay paused (n: next line, space: resume)" : "replay resumed";
  } else if (c == 'n') {
    // A step means nothing while playing. While paused, steps_ counts lines that wait_until_due
    // may let through, one per step.
    if (!paused_) return {};
    ++steps_;
    said = "replay: next line";
  } else if (c == '+' || c == '-') {
    // Doubling and halving stay within 1e-3 and 1e6. The rebase restarts timing from the current
    // line, so the new speed applies from here instead of rescaling the time already played.
    speed_ = c == '+' ? std::min(speed_ * 2, 1e6) : std::max(speed_ / 2, 1e-3);
    rebase_locked(current_t_);
    char text[64];
    std::snprintf(text, sizeof text, "replay speed %g", speed_);
    said = text;
  } else {
    return {};
  }
  // Wakes wait_until_due so it re-checks pause, steps and the deadline with the new state.
  changed_.notify_all();
  return said;
}

void ReplayControl::rebase_locked(double t) {
  base_t_ = t;
  base_clock_ = Clock::now();
}

void ReplayControl::start_pacing(double t, const ReplayOptions& options) {
  std::lock_guard lock(mutex_);
  pacing_ = true;
  max_ = options.max;
  speed_ = options.speed;
  current_t_ = t;
  rebase_locked(t);
}

bool ReplayControl::paused() {
  std::lock_guard lock(mutex_);
  return paused_;
}

double ReplayControl::speed() {
  std::lock_guard lock(mutex_);
  return speed_;
}

void ReplayControl::wait_until_due(double t) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (paused_) {
      if (steps_ > 0) {
        --steps_;
        break;
      }
      changed_.wait(lock);
      continue;
    }
    if (!pacing_ || max_) break;
    // The deadline is base_clock_ plus the recording time since base_t_ divided by the speed: with
    // base_t_=1000, t=3000 and speed 2, the line is due 1000 ms after base_clock_.
    auto due = base_clock_ + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double, std::milli>((t - base_t_) / speed_));
    if (Clock::now() >= due) break;
    // This is a loop, not a single wait: a key may pause, step or change the speed meanwhile, and
    // the deadline is recomputed on each pass.
    changed_.wait_until(lock, due);
  }
  // current_t_ only moves forward, and it is the point that pauses and speed changes rebase from.
  current_t_ = std::max(current_t_, t);
}

ReplayDiagnostics& replay_diagnostics() {
  static ReplayDiagnostics diagnostics;
  return diagnostics;
}

namespace {

std::string left_out_text(std::size_t left_out) {
  return std::to_string(left_out) + " replay diagnostic(s) left out (more than " +
         std::to_string(ReplayDiagnostics::kPerSecond) + " a second)";
}

}  // namespace

void ReplayDiagnostics::say(log::Level level, const std::string& message) {
  std::size_t ended_left_out = 0;
  bool send = false;
  {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    // A new one-second window starts on the first call after the old one ends (window_ starts at
    // the clock's epoch, so the very first call opens one). The count left out of the previous
    // window is reported then.
    if (now - window_ >= std::chrono::seconds(1)) {
      ended_left_out = left_out_;
      left_out_ = 0;
      sent_ = 0;
      window_ = now;
    }
    if (sent_ < kPerSecond) {
      ++sent_;
      send = true;
    } else {
      ++left_out_;
    }
  }
  // Logging happens after the lock is released, so a slow log does not hold up other threads'
  // calls.
  if (ended_left_out > 0) log::warn(left_out_text(ended_left_out));
  if (send) log::record(level, log::kHostTarget, message);
}

void ReplayDiagnostics::flush() {
  std::size_t left_out;
  {
    std::lock_guard lock(mutex_);
    left_out = left_out_;
    left_out_ = 0;
  }
  if (left_out > 0) log::warn(left_out_text(left_out));
}

std::string recording_problem(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return "cannot read the recording " + path + ": " + std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "cannot read the recording " + path + ": it is a directory";
  // Opening and closing again tests readability, which stat alone does not show.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot read the recording " + path + ": " + std::strerror(errno);
  ::close(fd);
  return {};
}

ReplaySource recording_source(const std::string& path, std::string& error, std::size_t max_line) {
  if (std::string problem = recording_problem(path); !problem.empty()) {
    error = problem;
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the recording " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct File {
    explicit File(int fd, std::size_t max_line) : fd(fd), reader(fd, max_line) {}
    ~File() { ::close(fd); }
    int fd;
    LineReader reader;
    std::size_t number = 0;
  };
  // The File is shared by every copy of the returned function; the descriptor is closed when the
  // last copy goes.
  auto file = std::make_shared<File>(fd, max_line);
  return [file, path]() -> std::optional<RecordedLine> {
    std::string text;
    for (;;) {
      auto result = file->reader.next(text);
      if (result == LineReader::Result::End) return std::nullopt;
      if (result == LineReader::Result::Failed) {
        replay_diagnostics().say(log::Level::Error, "the recording " + path + " could not be read on; the replay ends");
        return std::nullopt;
      }
      // Lines that are too long still count, so reported numbers match the file's own line
      // numbers.
      ++file->number;
      if (result == LineReader::Result::TooLong) {
        replay_diagnostics().say(log::Level::Error, "line " + std::to_string(file->number) + " of the recording " +
                                                        path + " was skipped: it has " +
                                                        std::to_string(file->reader.refused_size()) +
                                                        " bytes, more than a recorded line can have");
        continue;
      }
      if (!text.empty() && text.back() == '\n') text.pop_back();
      // Blank lines are skipped without a diagnostic.
      if (text.empty()) continue;
      std::string why;
      if (auto recorded = parse_recording_line(text, why)) return recorded;
      replay_diagnostics().say(log::Level::Error, "line " + std::to_string(file->number) + " of the recording " + path +
                                                      " was skipped: " + why);
    }
  };
}

namespace {

double id_time(const std::string& id) {
  return std::strtod(id.c_str(), nullptr);  // the id's milliseconds, before its '-'
}

}  // namespace

ReplaySource stream_source(const RedisUrl& url, const RedisLinkOptions& options, std::string& error) {
  std::shared_ptr<RedisLink> link = RedisLink::open(url, options, error);
  if (!link) return nullptr;
  struct State {
    std::deque<RecordedLine> pending;
    std::string after = "-";
    bool ended = false;
  };
  auto state = std::make_shared<State>();
  // The snapshot's "upto" is the id of the last stream entry it covers. When both fields exist,
  // reading resumes exclusively after that id ('(' prefix); otherwise it starts at "-", the start
  // of the stream.
  auto snapshot = link->call({"HMGET", url.key("snapshot"), "upto", "lines"}, error);
  if (!snapshot) return nullptr;
  if (snapshot->type == RespValue::Type::Array && snapshot->items.size() == 2 && snapshot->items[0].is_text() &&
      snapshot->items[1].is_text()) {
    state->after = "(" + snapshot->items[0].text;
    // Every snapshot line gets the time of that id, so they are all handed over as one moment.
    double t = id_time(snapshot->items[0].text);
    const std::string& lines = snapshot->items[1].text;
    std::size_t begin = 0;
    while (begin < lines.size()) {
      std::size_t end = lines.find('\n', begin);
      if (end == std::string::npos) end = lines.size();
      if (end > begin) state->pending.push_back({t, lines.substr(begin, end - begin)});
      begin = end + 1;
    }
  }
  // The link is held by the function, so it lives as long as the source. The stream is read in
  // pages of 1000 entries, and only when the queue runs dry.
  return [state, link, url]() -> std::optional<RecordedLine> {
    while (state->pending.empty() && !state->ended) {
      std::string why;
      auto reply = link->call({"XRANGE", url.key("in"), state->after, "+", "COUNT", "1000"}, why);
      if (!reply || reply->type != RespValue::Type::Array) {
        // On an error reply the reply's text is the broker's message; on a failed link it is
        // `why`.
        log::error("the replay of " + url.display() + " ends early: " + (reply ? reply->text : why));
        state->ended = true;
        break;
      }
      // An empty page means the stream is read to its current end; the source then ends.
      if (reply->items.empty()) state->ended = true;
      for (const RespValue& entry : reply->items) {
        if (entry.type != RespValue::Type::Array || entry.items.size() != 2 || !entry.items[0].is_text()) continue;
        state->after = "(" + entry.items[0].text;
        if (const std::string* line = entry_field(entry.items[1], "line")) {
          state->pending.push_back({id_time(entry.items[0].text), *line});
        } else {
          replay_diagnostics().say(log::Level::Error,
                                   "stream entry " + entry.items[0].text + " was refused: it has no text field `line`");
        }
      }
    }
    if (state->pending.empty()) return std::nullopt;
    RecordedLine next = std::move(state->pending.front());
    state->pending.pop_front();
    return next;
  };
}

std::size_t replay(const ReplaySource& source, const ReplayOptions& options, ReplayControl& control,
                   const std::function<void(std::string)>& line) {
  std::size_t count = 0;
  std::optional<double> pacing_from;
  bool pacing = false;
  double previous = 0;
  double skipped = 0;  // recording time left out of long silences, in ms
  while (auto next = source()) {
    // The starting time is resolved once, against the first line's time.
    if (!pacing_from) pacing_from = options.from ? options.from->resolve(next->t) : next->t;
    // Shortening only applies once pacing has begun and not at --max. With a 25000 ms gap and
    // max_gap_ms 10000, skipped grows by 15000, and every later line is played 15000 ms earlier.
    if (pacing && !options.max && next->t - previous > options.max_gap_ms) {
      double gap = next->t - previous;
      skipped += gap - options.max_gap_ms;
      char text[160];
      std::snprintf(text, sizeof text, "replay: %.6g s without a line before line %zu shortened to %.6g s (--max-gap)",
                    gap / 1000, count + 1, options.max_gap_ms / 1000);
      replay_diagnostics().say(log::Level::Info, text);
    }
    previous = next->t;
    // Before this, lines are handed over without waiting; the first line at or after the starting
    // time becomes the pacing origin.
    if (!pacing && next->t >= *pacing_from) {
      pacing = true;
      control.start_pacing(next->t - skipped, options);
    }
    if (pacing) control.wait_until_due(next->t - skipped);
    line(std::move(next->line));
    ++count;
  }
  // Reports anything still held back in the last rate-limit window.
  replay_diagnostics().flush();
  return count;
}

}  // namespace velmora

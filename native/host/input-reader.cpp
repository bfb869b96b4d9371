/*
 * Implements the process-wide readiness flag and the reader loop that waits on it. read_input
 * waits for the flag or the time limit, writes the readiness line, then reads lines through
 * LineReader. It logs refused lines and pushes framed text into the pump.
 */
#include "input-reader.h"

#include "framing.h"
#include "line-pump.h"
#include "logger.h"
#include "stdout-writer.h"

namespace velmora {

ReadyFlag& ReadyFlag::process() {
  static ReadyFlag flag;
  return flag;
}

void ReadyFlag::set() {
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  // Notifying after unlocking lets a woken waiter take the mutex at once.
  changed_.notify_all();
}

bool ReadyFlag::is_set() {
  std::lock_guard lock(mutex_);
  return ready_;
}

bool ReadyFlag::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate also covers a flag set before the wait began, and spurious wakeups.
  return changed_.wait_for(lock, limit, [&] { return ready_; });
}

void read_input(int fd, ReadyFlag& ready, StdoutWriter& out, LinePump& pump, ReadinessTiming timing,
                std::size_t max_line) {
  // The result is ignored: once the limit passes, the readiness line is written whether or not the
  // page said it was ready.
  ready.wait_for(timing.limit);
  out.write_line(kReadyLine);
  out.flush();  // the readiness line reaches the output before any line is read

  LineReader reader(fd, max_line);
  std::string raw;
  std::size_t number = 0;
  for (;;) {
    auto result = reader.next(raw);
    if (result == LineReader::Result::End) break;
    // Read failures are not numbered, so numbers in the log follow the lines received.
    if (result == LineReader::Result::Failed) continue;
    ++number;
    if (result == LineReader::Result::TooLong) {
      // Written like the logger's lines, to the same output.
      out.write_line(log::log_line(
          log::Level::Error, log::kHostTarget,
          "input line " + std::to_string(number) + " was refused: it has " + std::to_string(reader.refused_size()) +
              " bytes, more than the largest line accepted (" + std::to_string(max_line) + " bytes)"));
      continue;
    }
    if (auto refusal = refusal_of(raw)) {
      out.write_line(log::log_line(log::Level::Error, log::kHostTarget,
                                   "input line " + std::to_string(number) + " was refused: " + *refusal));
    } else if (auto text = frame_line(std::move(raw))) {
      pump.push(std::move(*text));
    }
    // Releases the memory of a long line.
    raw = std::string();
  }
}

}  // namespace velmora

// The one writer of the wire's output. Readiness, action and log lines all go through write_line: each
// line is queued whole, with its LF, and a writer thread of its own writes the queue to the file
// descriptor in order, so that no caller (the window's main thread above all) ever waits for the
// reader of the output. The queue is bounded: while the reader does not read, lines that would take it
// past its capacity are dropped whole (a line that arrives at an empty queue is always taken), counted,
// and reported by one WARN log line once the output moves again. Write errors are ignored.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace velmora {

class StdoutWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = 16 << 20;

  explicit StdoutWriter(int fd, std::size_t capacity = kDefaultCapacity);
  // Writes what is queued, then stops the writer thread.
  ~StdoutWriter();
  StdoutWriter(const StdoutWriter&) = delete;
  StdoutWriter& operator=(const StdoutWriter&) = delete;

  // The process-wide writer (never destroyed); its descriptor is set once by take_over_stdout().
  static StdoutWriter& process();

  // Queues one line (without its LF); never waits for the output.
  void write_line(std::string_view line);
  // Switches to `fd` (-1: no output) once everything queued so far has been written to the old one.
  void set_fd(int fd);
  // Waits until everything queued so far has been written (or failed to be), at most `limit`.
  // Returns whether the queue emptied in time.
  bool flush(std::chrono::milliseconds limit = std::chrono::milliseconds::max());
  // Lines dropped so far because the queue was full.
  std::size_t dropped();

 private:
  void run();
  void write_all(int fd, const std::string& bytes);

  std::mutex mutex_;
  std::condition_variable wake_;     // the writer thread: lines queued or stop
  std::condition_variable written_;  // flush and set_fd: the queue emptied
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t capacity_;
  std::size_t dropped_ = 0;
  std::size_t unreported_drops_ = 0;
  bool writing_ = false;  // the writer thread holds a line outside the queue
  bool stop_ = false;
  int fd_;
  std::thread thread_;
};

// Makes the wire independent of file descriptor 1: the wire keeps a private duplicate of the original
// standard output, and descriptor 1 is pointed at standard error, so that stray output of libraries
// and of the web view's child processes (which inherit descriptor 1) cannot corrupt the wire. Missing
// standard descriptors are opened on /dev/null first, so that no later file can take their numbers
// (the input reader would otherwise read whatever file got descriptor 0).
void take_over_stdout();

}  // namespace velmora

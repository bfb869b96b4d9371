// The one writer of the wire's output. Readiness, action and log lines all go through write_line: each
// line is written whole, with its LF, under one lock, straight to the file descriptor (nothing is
// buffered, so every line is flushed as it is written). Write errors are ignored.
#pragma once

#include <mutex>
#include <string_view>

namespace velmora {

class StdoutWriter {
 public:
  explicit StdoutWriter(int fd) : fd_(fd) {}

  // The process-wide writer; its descriptor is set once by take_over_stdout().
  static StdoutWriter& process();

  void write_line(std::string_view line);
  void set_fd(int fd);

 private:
  std::mutex mutex_;
  int fd_;
};

// Makes the wire independent of file descriptor 1: the wire keeps a private duplicate of the original
// standard output, and descriptor 1 is pointed at standard error, so that stray output of libraries
// and of the web view's child processes (which inherit descriptor 1) cannot corrupt the wire. Missing
// standard descriptors are opened on /dev/null first, so that no later file can take their numbers
// (the input reader would otherwise read whatever file got descriptor 0).
void take_over_stdout();

}  // namespace velmora

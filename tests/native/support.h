// Test support: a pipe whose read end collects what the host writes.
#pragma once

#include <string>
#include <vector>

namespace velmora::test {

class Pipe {
 public:
  Pipe();
  ~Pipe();
  int read_fd() const { return fds_[0]; }
  int write_fd() const { return fds_[1]; }
  void close_write();
  void close_read();
  void write(const std::string& bytes);
  // Closes this end for writing and returns everything written.
  std::string read_all();
  // Reads until every write end is closed (another thread closes it).
  std::string read_until_end();
  // The text split at LF (the part after the last LF, if any, is dropped).
  static std::vector<std::string> lines(const std::string& text);

 private:
  int fds_[2];
};

}  // namespace velmora::test

/*
 * Wraps a POSIX pipe for tests. The constructor opens both ends, and write loops until every byte
 * has gone in. The reads drain the read end to end-of-file. Each close sets its descriptor to -1,
 * so the destructor closes only the ends still open.
 */
#include "support.h"

#include <unistd.h>
#include <stdexcept>

namespace velmora::test {

Pipe::Pipe() {
  if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
}

Pipe::~Pipe() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void Pipe::close_write() {
  if (fds_[1] >= 0) ::close(fds_[1]);
  fds_[1] = -1;
}

void Pipe::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fds_[1], bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write");
    done += static_cast<std::size_t>(n);
  }
}

void Pipe::close_read() {
  if (fds_[0] >= 0) ::close(fds_[0]);
  fds_[0] = -1;
}

std::string Pipe::read_all() {
  close_write();
  return read_until_end();
}

std::string Pipe::read_until_end() {
  std::string out;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

std::vector<std::string> Pipe::lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0, lf;
  while ((lf = text.find('\n', start)) != std::string::npos) {
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

}  // namespace velmora::test

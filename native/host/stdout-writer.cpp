#include "stdout-writer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

namespace velmora {

StdoutWriter& StdoutWriter::process() {
  static StdoutWriter writer(-1);
  return writer;
}

void StdoutWriter::set_fd(int fd) {
  std::lock_guard lock(mutex_);
  fd_ = fd;
}

void StdoutWriter::write_line(std::string_view line) {
  static const char newline = '\n';
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&newline), 1}};
  iovec* part = parts;
  int count = 2;
  while (count > 0) {
    ssize_t written = ::writev(fd_, part, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a non-blocking pipe: wait like a blocking one
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0) continue;
      }
      return;  // closed or broken pipe: the line is lost, silently
    }
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= part->iov_len) {
      left -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + left;
      part->iov_len -= left;
    }
  }
}

void take_over_stdout() {
  bool had_stdout = ::fcntl(1, F_GETFD) != -1;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
  int wire = had_stdout ? ::fcntl(1, F_DUPFD_CLOEXEC, 3) : -1;
  StdoutWriter::process().set_fd(wire);
  ::dup2(2, 1);
}

}  // namespace velmora

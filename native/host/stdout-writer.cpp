/*
 * Callers of write_line and the writer thread share the queue under mutex_. wake_ rouses the
 * thread, and written_ tells flush and set_fd once the queue is empty and no line is held outside
 * it. The process writer starts with descriptor -1, so it discards lines until take_over_stdout
 * hands it the wire.
 */
#include "stdout-writer.h"

#include <pthread.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "logger.h"

namespace velmora {

StdoutWriter::StdoutWriter(int fd, std::size_t capacity) : capacity_(capacity), fd_(fd) {
  // The writer thread takes no process-directed signals: they belong to the threads that handle them.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_setname_np(thread_.native_handle(), "stdout-writer");
}

StdoutWriter::~StdoutWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

StdoutWriter& StdoutWriter::process() {
  static StdoutWriter* writer = new StdoutWriter(-1);  // outlives every thread that logs
  return *writer;
}

void StdoutWriter::write_line(std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line);
  bytes += '\n';
  {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    // An empty queue takes any line: with 16 MiB capacity, a 20 MB line is queued, and the lines
    // after it are dropped until it is written.
    if (!queue_.empty() && queued_bytes_ + bytes.size() > capacity_) {
      ++dropped_;
      ++unreported_drops_;
      return;
    }
    queued_bytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
  }
  wake_.notify_one();
}

void StdoutWriter::set_fd(int fd) {
  std::unique_lock lock(mutex_);
  // Draining first keeps lines queued for the old descriptor from going to the new one.
  written_.wait(lock, [&] { return queue_.empty() && !writing_; });
  fd_ = fd;
}

bool StdoutWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  auto emptied = [&] { return queue_.empty() && !writing_; };
  if (limit == std::chrono::milliseconds::max()) {
    written_.wait(lock, emptied);
    return true;
  }
  return written_.wait_for(lock, limit, emptied);
}

std::size_t StdoutWriter::dropped() {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void StdoutWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    // A stop with lines still queued keeps writing them, so the destructor's join returns only
    // once all are out.
    if (queue_.empty()) return;  // stopped, and everything written
    std::string bytes = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= bytes.size();
    writing_ = true;
    const int fd = fd_;
    // Writing without the lock keeps write_line from waiting for a slow reader.
    lock.unlock();
    write_all(fd, bytes);
    bytes = std::string();
    lock.lock();
    writing_ = false;
    // After continue, the report is written before written_ is notified, so flush also waits for
    // it.
    if (queue_.empty() && unreported_drops_ > 0) {
      // The output moves again: say what was lost while it did not.
      std::string message = std::to_string(unreported_drops_) +
                            " output lines were dropped: standard output was not read and its buffer of " +
                            std::to_string(capacity_) + " bytes was full";
      unreported_drops_ = 0;
      std::string report = log::log_line(log::Level::Warn, log::kHostTarget, message) + '\n';
      queued_bytes_ += report.size();
      queue_.push_back(std::move(report));
      continue;
    }
    if (queue_.empty()) written_.notify_all();
  }
}

void StdoutWriter::write_all(int fd, const std::string& bytes) {
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a non-blocking pipe: wait like a blocking one
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0) continue;
      }
      return;  // closed or broken pipe: the line is lost, silently
    }
    done += static_cast<std::size_t>(written);
  }
}

void take_over_stdout() {
  // Checked before /dev/null fills the gap, so a missing standard output gives no wire (-1) rather
  // than /dev/null.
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
  // The lowest free descriptor from 3 up, close-on-exec so that child processes do not inherit the
  // wire.
  int wire = had_stdout ? ::fcntl(1, F_DUPFD_CLOEXEC, 3) : -1;
  StdoutWriter::process().set_fd(wire);
  ::dup2(2, 1);
}

}  // namespace velmora

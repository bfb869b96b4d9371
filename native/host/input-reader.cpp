#include "input-reader.h"

#include <thread>

#include "framing.h"
#include "line-pump.h"
#include "stdout-writer.h"

namespace velmora {

ReadyFlag& ReadyFlag::process() {
  static ReadyFlag flag;
  return flag;
}

void ReadyFlag::set() {
  std::lock_guard lock(mutex_);
  ready_ = true;
}

bool ReadyFlag::is_set() {
  std::lock_guard lock(mutex_);
  return ready_;
}

void read_input(int fd, ReadyFlag& ready, StdoutWriter& out, LinePump& pump, ReadinessTiming timing) {
  const auto start = std::chrono::steady_clock::now();
  while (!ready.is_set() && std::chrono::steady_clock::now() - start <= timing.limit) {
    std::this_thread::sleep_for(timing.poll);
  }
  std::this_thread::sleep_for(timing.grace);
  out.write_line(kReadyLine);

  LineReader reader(fd);
  std::string raw;
  for (;;) {
    auto result = reader.next(raw);
    if (result == LineReader::Result::End) break;
    if (result == LineReader::Result::Failed) continue;
    if (auto text = frame_line(std::move(raw))) pump.push(*text);
    raw = std::string();
  }
}

}  // namespace velmora

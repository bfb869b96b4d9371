// The RESP reader's cost for one large reply fed as a socket gives it (64 KiB pieces): an XREAD-like
// reply of 100 entries of 1 MB each, and one string of 100 MB. Prints the milliseconds each takes.
//   g++ -std=c++20 -O2 -Inative/host bench/resp-reader.cpp native/host/resp.cpp -o /tmp/resp-bench
#include <chrono>
#include <cstdio>
#include <string>

#include "resp.h"

namespace {

std::string entries_reply(int count, std::size_t size) {
  std::string line(size, 'x');
  std::string out = "*1\r\n*2\r\n$12\r\nvelmora:b:in\r\n*" + std::to_string(count) + "\r\n";
  for (int i = 0; i < count; ++i) {
    std::string id = std::to_string(i + 1) + "-0";
    out += "*2\r\n$" + std::to_string(id.size()) + "\r\n" + id + "\r\n*2\r\n$4\r\nline\r\n$" + std::to_string(size) +
           "\r\n" + line + "\r\n";
  }
  return out;
}

double feed(const std::string& reply) {
  auto started = std::chrono::steady_clock::now();
  velmora::RespReader reader;
  std::string error;
  for (std::size_t at = 0; at < reply.size(); at += 64 << 10) {
    reader.feed(std::string_view(reply).substr(at, 64 << 10));
    if (auto value = reader.next(error)) break;
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return -1;
    }
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

int main() {
  std::printf("100 entries of 1 MB: %.1f ms\n", feed(entries_reply(100, 1 << 20)));
  std::printf("one string of 100 MB: %.1f ms\n",
              feed("$" + std::to_string(100 << 20) + "\r\n" + std::string(100 << 20, 'y') + "\r\n"));
}

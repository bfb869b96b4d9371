#include "stdout-writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <thread>

#include "support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(StdoutWriterQueue, AStalledReaderNeverBlocksTheWriterAndOverflowIsReportedOnceItReads) {
  test::Pipe out;
  // Fill the pipe so that the writer thread blocks on its first write.
  ::fcntl(out.write_fd(), F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'f');
  while (::write(out.write_fd(), filler.data(), filler.size()) > 0) {
  }
  ::fcntl(out.write_fd(), F_SETFL, 0);

  StdoutWriter writer(out.write_fd(), 1000);
  const std::string line(300, 'l');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) writer.write_line(line);  // would block at once if written in place
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(writer.flush(50ms));
  // Three lines fit in the queue, and one more if the writer thread had taken the first already.
  const std::size_t dropped = writer.dropped();
  EXPECT_TRUE(dropped == 46u || dropped == 47u) << dropped;

  std::string result;
  std::thread reader([&] { result = out.read_until_end(); });
  EXPECT_TRUE(writer.flush(60s));
  writer.set_fd(-1);
  out.close_write();
  reader.join();
  // The filler comes first; then the lines that were kept, then the report.
  std::size_t at = result.find_first_not_of('f');
  ASSERT_NE(at, std::string::npos);
  auto lines = test::Pipe::lines(result.substr(at));
  const std::size_t kept = 50 - dropped;
  ASSERT_EQ(lines.size(), kept + 1);
  for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(lines[i], line);
  EXPECT_EQ(lines[kept], "{\"action\":\"log\",\"level\":\"WARN\",\"message\":\"" + std::to_string(dropped) +
                             " output lines were dropped: standard output was not read and its buffer of 1000 "
                             "bytes was full\",\"target\":\"plexari_lib\"}");
}

TEST(StdoutWriterQueue, ALineLargerThanTheBufferIsTakenWhenTheQueueIsEmpty) {
  test::Pipe out;
  StdoutWriter writer(out.write_fd(), 10);
  std::string result;
  std::thread reader([&] { result = out.read_until_end(); });
  const std::string big(100000, 'b');
  writer.write_line(big);
  writer.set_fd(-1);
  out.close_write();
  reader.join();
  EXPECT_EQ(result, big + "\n");
  EXPECT_EQ(writer.dropped(), 0u);
}

}  // namespace
}  // namespace velmora

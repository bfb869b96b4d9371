#include "input-reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <thread>

#include "line-pump.h"
#include "stdout-writer.h"
#include "support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the reader over `input` with delivery straight on the reader's thread; returns the wire output
// and the forwarded lines, each line recorded with the output written before it was delivered.
struct ReaderRun {
  std::string output;
  std::vector<std::string> lines;
  std::vector<std::string> output_before_first_line;
  Clock::duration ready_after{};
  Clock::time_point ready_at{};  // when the readiness line was seen
};

ReaderRun run_reader(const std::string& input, ReadyFlag& ready, ReadinessTiming timing,
                     std::size_t max_line = kMaxLineBytes) {
  test::Pipe in, out;
  StdoutWriter writer(out.write_fd());
  ReaderRun run;
  std::string seen;  // the wire output so far, read on demand
  auto read_available = [&] {
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out.read_fd(), buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<std::size_t>(n));
  };
  ::fcntl(out.read_fd(), F_SETFL, O_NONBLOCK);
  LinePump pump([](LinePump::Task task) { task(); },
                [&](std::vector<std::string> payloads, LinePump::Task done) {
                  read_available();
                  for (auto& p : payloads) {
                    if (run.lines.empty()) run.output_before_first_line.push_back(seen);
                    run.lines.push_back(p);
                  }
                  done();
                });
  auto start = Clock::now();
  std::thread reader([&] { read_input(in.read_fd(), ready, writer, pump, timing, max_line); });
  std::thread feeder([&] {  // waits in the pipe until the reader reads
    in.write(input);
    in.close_write();
  });
  while (seen.find('\n') == std::string::npos) {
    read_available();
    std::this_thread::sleep_for(1ms);
  }
  run.ready_at = Clock::now();
  run.ready_after = run.ready_at - start;
  feeder.join();
  reader.join();
  writer.set_fd(-1);
  read_available();
  run.output = seen;
  return run;
}

TEST(InputReader, AnnouncesReadinessOnceBeforeReadingAnyLine) {
  ReadyFlag ready;
  ready.set();
  ReaderRun run = run_reader("  first\r\n\n \t\nsecond\nlast", ready, {30s});
  EXPECT_EQ(run.output, "__READY__\n");
  EXPECT_EQ(run.lines, (std::vector<std::string>{"first", "second", "last"}));
  ASSERT_EQ(run.output_before_first_line.size(), 1u);
  EXPECT_EQ(run.output_before_first_line[0], "__READY__\n");
  EXPECT_LT(run.ready_after, 10s);  // a ready page is announced at once, not after the limit
}

TEST(InputReader, WithoutTheFrontendItAnnouncesAfterTheLimit) {
  ReadyFlag never;
  ReaderRun run = run_reader("only\n", never, {300ms});
  EXPECT_EQ(run.output, "__READY__\n");
  EXPECT_EQ(run.lines, std::vector<std::string>{"only"});
  EXPECT_GE(run.ready_after, 300ms);
}

TEST(InputReader, ReadinessSetLaterIsSeenAtOnce) {
  ReadyFlag ready;
  Clock::time_point set_at;
  std::thread frontend([&] {
    std::this_thread::sleep_for(150ms);
    set_at = Clock::now();
    ready.set();
  });
  ReaderRun run = run_reader("", ready, {30s});
  frontend.join();
  EXPECT_EQ(run.output, "__READY__\n");
  EXPECT_TRUE(run.lines.empty());
  // Measured from the moment the flag was set (the reader's run starts after the frontend's sleep has).
  EXPECT_GE(run.ready_at, set_at);
  EXPECT_LT(run.ready_at - set_at, 10s);
}

std::string refused(int number, std::size_t size, std::size_t limit) {
  return "{\"action\":\"log\",\"level\":\"ERROR\",\"message\":\"input line " + std::to_string(number) +
         " was refused: it has " + std::to_string(size) + " bytes, more than the largest line accepted (" +
         std::to_string(limit) + " bytes)\",\"target\":\"plexari_lib\"}\n";
}

TEST(InputReader, LinesPastTheLimitAreRefusedAndNothingElseIsLost) {
  ReadyFlag ready;
  ready.set();
  const std::string at_limit(1000, 'a'), crlf_at_limit(1000, 'b'), one_over(1001, 'c');
  const std::string huge(300000, 'd');  // spans several reads: skipped without being kept
  const std::string input = at_limit + "\n" + one_over + "\n" + crlf_at_limit + "\r\n" + huge + "\r\nafter\n" +
                            one_over + "\r\n" + huge;  // the last line ends at end of input
  ReaderRun run = run_reader(input, ready, {30s}, 1000);
  EXPECT_EQ(run.lines, (std::vector<std::string>{at_limit, crlf_at_limit, "after"}));
  EXPECT_EQ(run.output, "__READY__\n" + refused(2, 1001, 1000) + refused(4, 300000, 1000) + refused(6, 1001, 1000) +
                            refused(7, 300000, 1000));
}

TEST(InputReader, LinesThatAreNotUtf8AreRefusedWithALogLine) {
  ReadyFlag ready;
  ready.set();
  const std::string input = "bad \xFF byte\n{\"a\":1}\n\xC0\xAF\n\xE2\x82\n \t\nlast";
  ReaderRun run = run_reader(input, ready, {30s});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"{\"a\":1}", "last"}));
  const auto line = [](int number, const std::string& why) {
    return "{\"action\":\"log\",\"level\":\"ERROR\",\"message\":\"input line " + std::to_string(number) +
           " was refused: it is not UTF-8 (" + why + ")\",\"target\":\"plexari_lib\"}\n";
  };
  // The white-space line (5) is dropped without a word, as before.
  EXPECT_EQ(run.output, "__READY__\n" + line(1, "byte 0xFF at offset 4") + line(3, "byte 0xC0 at offset 0") +
                            line(4, "byte 0xE2 at offset 0"));
}

}  // namespace
}  // namespace velmora

#include "input-reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "json-form.h"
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
};

ReaderRun run_reader(const std::string& input, ReadyFlag& ready, ReadinessTiming timing) {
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
                    run.lines.push_back(Json::parse(p).get<std::string>());
                  }
                  done();
                });
  in.write(input);  // waits in the pipe until the reader reads
  in.close_write();
  auto start = Clock::now();
  std::thread reader([&] {
    read_input(in.read_fd(), ready, writer, pump, timing);
  });
  while (seen.find('\n') == std::string::npos) {
    read_available();
    std::this_thread::sleep_for(1ms);
  }
  run.ready_after = Clock::now() - start;
  reader.join();
  read_available();
  run.output = seen;
  return run;
}

TEST(InputReader, AnnouncesReadinessOnceBeforeReadingAnyLine) {
  ReadyFlag ready;
  ready.set();
  ReaderRun run = run_reader("  first\r\n\n \t\nsecond\nlast", ready, {});
  EXPECT_EQ(run.output, "__READY__\n");
  EXPECT_EQ(run.lines, (std::vector<std::string>{"first", "second", "last"}));
  ASSERT_EQ(run.output_before_first_line.size(), 1u);
  EXPECT_EQ(run.output_before_first_line[0], "__READY__\n");
  EXPECT_GE(run.ready_after, 100ms);  // the grace period
}

TEST(InputReader, WithoutTheFrontendItAnnouncesAfterTheLimit) {
  ReadyFlag never;
  ReaderRun run = run_reader("only\n", never, {5ms, 300ms, 20ms});
  EXPECT_EQ(run.output, "__READY__\n");
  EXPECT_EQ(run.lines, std::vector<std::string>{"only"});
  EXPECT_GE(run.ready_after, 320ms);
}

TEST(InputReader, ReadinessSetLaterIsSeenAtTheNextPoll) {
  ReadyFlag ready;
  std::thread frontend([&] {
    std::this_thread::sleep_for(150ms);
    ready.set();
  });
  ReaderRun run = run_reader("", ready, {10ms, 5s, 20ms});
  frontend.join();
  EXPECT_EQ(run.output, "__READY__\n");
  EXPECT_TRUE(run.lines.empty());
  EXPECT_GE(run.ready_after, 170ms);
}

}  // namespace
}  // namespace velmora

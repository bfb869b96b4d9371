/*
 * Checks that log lines become one-line JSON objects with escaped text and a fixed key order, that
 * the wire logger writes Debug and above through the process-wide StdoutWriter, and that the
 * writer keeps lines from several threads whole and loses lines quietly when its output is closed
 * or unset. The process writer's descriptor is shared state, so the test that redirects it sets it
 * back to -1 before reading the pipe.
 */
#include "logger.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "json-form.h"
#include "stdout-writer.h"
#include "support.h"

namespace velmora {
namespace {

TEST(Logger, FormatsLogLines) {
  using log::Level;
  // Each case is level, target, message and expected line. An empty expected line means the level
  // gives no output, as Trace does. Quotes, newline and tab are escaped. A byte that is not valid
  // UTF-8 is replaced, while the valid two-byte sequence before it passes through unchanged.
  const std::tuple<Level, const char*, const char*, const char*> cases[] = {
      {Level::Debug, "plexari_lib", "Setup started",
       R"({"action":"log","level":"DEBUG","message":"Setup started","target":"plexari_lib"})"},
      {Level::Warn, "Gtk", "say \"hi\"\nthen go",
       R"({"action":"log","level":"WARN","message":"say \"hi\"\nthen go","target":"Gtk"})"},
      {Level::Error, "x", "tab\there", R"({"action":"log","level":"ERROR","message":"tab\there","target":"x"})"},
      {Level::Info, "x", "caf\xC3\xA9 \xFF",
       "{\"action\":\"log\",\"level\":\"INFO\",\"message\":\"caf\xC3\xA9 \xEF\xBF\xBD\",\"target\":\"x\"}"},
      {Level::Trace, "x", "never", ""},
  };
  for (const auto& [level, target, message, line] : cases) {
    EXPECT_EQ(log::log_line(level, target, message), line);
    // Parsing the line and encoding it again must give back the same bytes, so the logger's key
    // order and escaping match to_json_form's. The empty Trace case is skipped.
    if (*line) EXPECT_EQ(to_json_form(Json::parse(line)), line);
  }
}

TEST(Logger, WireLoggerWritesDebugAndAboveAndNeverTrace) {
  test::Pipe out;
  StdoutWriter::process().set_fd(out.write_fd());
  log::Sink& logger = log::wire_logger();
  EXPECT_TRUE(logger.enabled(log::Level::Debug));
  EXPECT_FALSE(logger.enabled(log::Level::Trace));
  logger.log(log::Level::Trace, "plexari_lib", "trace");
  logger.log(log::Level::Warn, "plexari_lib", "warn");
  EXPECT_TRUE(log::install(&logger));
  EXPECT_FALSE(log::install(&logger));  // one logger per process
  log::debug("through the facade");
  // Only the Warn line and the facade's Debug line may reach the pipe; the Trace line was refused
  // at the sink.
  StdoutWriter::process().set_fd(-1);
  EXPECT_EQ(out.read_all(),
            "{\"action\":\"log\",\"level\":\"WARN\",\"message\":\"warn\",\"target\":\"plexari_lib\"}\n"
            "{\"action\":\"log\",\"level\":\"DEBUG\",\"message\":\"through the facade\",\"target\":\"plexari_lib\"}\n");
}

TEST(StdoutWriter, LinesFromSeveralThreadsNeverInterleave) {
  test::Pipe out;
  StdoutWriter writer(out.write_fd());
  std::string result;
  // The pipe is drained on its own thread because two writers sending 50 lines of 100000 bytes
  // each would otherwise block on a full pipe.
  std::thread reader([&] { result = out.read_until_end(); });  // drains while the writers write
  const std::string long_a(100000, 'a'), long_b(100000, 'b');
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) writer.write_line(long_a);
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) writer.write_line(long_b);
  });
  a.join();
  b.join();
  writer.set_fd(-1);
  // Detaching the writer first means nothing else can write, so closing the write end lets
  // read_until_end see end of file and return.
  out.close_write();
  reader.join();
  auto lines = test::Pipe::lines(result);
  ASSERT_EQ(lines.size(), 100u);
  for (const auto& line : lines) EXPECT_TRUE(line == long_a || line == long_b);
}

TEST(StdoutWriter, AClosedOutputLosesLinesSilently) {
  // If SIGPIPE were not ignored, writing to a pipe with no reader would end the test process
  // instead of failing with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);  // as the program does
  test::Pipe closed;
  closed.close_read();
  StdoutWriter writer(closed.write_fd());
  writer.write_line("lost");  // EPIPE, ignored

  test::Pipe out;
  writer.set_fd(out.write_fd());
  writer.write_line("kept");
  writer.set_fd(-1);
  writer.write_line("no output at all");
  EXPECT_EQ(out.read_all(), "kept\n");
}

}  // namespace
}  // namespace velmora

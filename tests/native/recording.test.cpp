/*
 * Tests the recording format, the parsers for starting times and durations, and replay. In the
 * recording format, each line is a JSON object holding the recorded line and its time. Replay
 * pulls lines from a source, paces them by recorded time divided by speed, shortens silences to
 * the longest allowed gap, and obeys pause and step keys through ReplayControl. Some tests read
 * the wire log by installing the wire logger and pointing the process StdoutWriter at a pipe.
 * Timing checks rely mostly on lower bounds, since a busy machine can only delay lines.
 */
#include "recording.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "logger.h"
#include "replay.h"
#include "stdout-writer.h"
#include "support.h"

namespace velmora {
namespace {

TEST(Recording, LinesComeBackAsRecorded) {
  // The cases cover text that is not JSON, quotes, backslashes, a control byte, multibyte
  // sequences and markup. Each must come back byte for byte with its time.
  const std::string lines[] = {
      R"({"action":"fit_content","chartId":"chart-0"})",
      "not json at all",
      "\"quotes\" \\ back\\slash \x01 control",
      "caf\xC3\xA9 \xE2\x80\xA8 sep",
      R"({"action":"show_notification","data":{"message":"<img src=x onerror=alert(1)>"}})",
  };
  for (const std::string& line : lines) {
    std::string text = recording_line(line, 1765930000123.456);
    // A newline in the encoded text would split one record across two lines of the recording file.
    EXPECT_EQ(text.find('\n'), std::string::npos) << line;
    std::string error;
    auto back = parse_recording_line(text, error);
    ASSERT_TRUE(back) << text << ": " << error;
    EXPECT_EQ(back->line, line);
    EXPECT_DOUBLE_EQ(back->t, 1765930000123.456);
  }
}

TEST(Recording, RefusesWhatIsNotARecordedLine) {
  // Each case lacks something a record needs: an object, one of the two fields, a string line, a
  // numeric time, or the closing brace. Every refusal must also set an error.
  const char* cases[] = {"",
                         "[]",
                         "{\"line\":\"x\"}",
                         "{\"t\":1}",
                         "{\"line\":1,\"t\":1}",
                         "{\"line\":\"x\",\"t\":\"1\"}",
                         "{\"line\":\"x\",\"t\":1"};
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(parse_recording_line(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(Recording, ReadsStartingTimes) {
  struct Case {
    const char* text;
    bool absolute;
    double ms;
  };
  // A bare number is seconds, and the s, m and h suffixes scale it. Colon forms read as
  // minutes:seconds or hours:minutes:seconds, so 1:02:03 is 3600 + 120 + 3 = 3723 s. Only the
  // forms ending in Z are absolute.
  const Case good[] = {
      {"90", false, 90000},
      {"90s", false, 90000},
      {"1.5m", false, 90000},
      {"2h", false, 7200000},
      {"1:30", false, 90000},
      {"1:02:03", false, 3723000},
      {"0", false, 0},
      {"2026-12-17T02:00:00Z", true, 1797472800000.0},
      {"2026-12-17T02:00:00.25Z", true, 1797472800250.0},
      {"2024-02-29T23:59:59Z", true, 1709251199000.0},
  };
  for (const Case& c : good) {
    std::string error;
    auto from = parse_from_time(c.text, error);
    ASSERT_TRUE(from) << c.text;
    EXPECT_EQ(from->absolute, c.absolute) << c.text;
    EXPECT_DOUBLE_EQ(from->ms, c.ms) << c.text;
  }
  // Refused: negatives, words, a trailing unit that is not known, empty or extra colon fields,
  // non-finite numbers, and a time without the final Z or with a space in place of T.
  const char* bad[] = {"", "-5", "x", "5x", "1:", ":30", "1:2:3:4", "nan", "inf", "2026-12-17T02:00:00",
                       "2026-12-17 02:00:00Z",
                       // Fields out of their range, which the calendar would carry into the next day, month or year.
                       "2026-13-45T99:99:99Z", "2026-12-17T24:00:00Z", "2026-12-17T02:60:00Z", "2026-12-17T02:00:60Z",
                       "2026-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-00-10T00:00:00Z", "1969-12-31T23:59:59Z"};
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(parse_from_time(text, error)) << text;
  }
}

TEST(Recording, ReadsDurations) {
  // A duration is seconds unless suffixed. 24h is accepted and 25h refused, as are exponent forms
  // and an inner space.
  const std::pair<const char*, double> good[] = {{"10", 10000}, {"10s", 10000}, {"1.5m", 90000},  {"2h", 7200000},
                                                 {"0", 0},      {"0.25", 250},  {"24h", 86400000}};
  for (const auto& [text, ms] : good) {
    std::string error;
    auto duration = parse_duration(text, "--max-gap", error);
    ASSERT_TRUE(duration) << text;
    EXPECT_DOUBLE_EQ(*duration, ms) << text;
  }
  for (const char* text : {"", "-1", "x", "1e308", "25h", "1:30", "nan", "10 s"}) {
    std::string error;
    EXPECT_FALSE(parse_duration(text, "--max-gap", error)) << text;
    // Every refusal's message begins with the option name passed in.
    EXPECT_EQ(error.rfind("--max-gap takes", 0), 0u) << error;
  }
}

// Returns a source that yields the lines in order, then nullopt. The lambda is not mutable, so its
// position sits behind a shared pointer that it can still advance.
ReplaySource lines_at(std::vector<RecordedLine> lines) {
  auto index = std::make_shared<std::size_t>(0);
  return [lines, index]() -> std::optional<RecordedLine> {
    if (*index >= lines.size()) return std::nullopt;
    return lines[(*index)++];
  };
}

TEST(Replay, PacesFromTheStartingTimeAndHandsOverEverything) {
  // Four lines over 3 s of recording; pacing from 1 s after the first line, at speed 2: the first two
  // go at once, the others 500 ms apart. Bounds are loose where a busy machine could only make things later.
  std::vector<RecordedLine> lines = {{1000, "a"}, {2000, "b"}, {3000, "c"}, {4000, "d"}};
  ReplayOptions options;
  options.speed = 2;
  std::string error;
  // A relative start is measured from the first line's time: 1000 + 1000 = 2000 ms, so "b" falls
  // exactly on the start.
  options.from = parse_from_time("1", error);
  ReplayControl control;
  std::vector<std::pair<std::string, double>> got;
  auto begin = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  };
  // replay returns the number of lines it handed over.
  EXPECT_EQ(replay(lines_at(lines), options, control, [&](std::string line) { got.emplace_back(line, elapsed()); }),
            4u);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first + got[1].first + got[2].first + got[3].first, "abcd");
  EXPECT_LT(got[1].second, 400);  // before and at the starting time: at once
  EXPECT_GE(got[2].second, 495);  // 1 s of recording at speed 2
  EXPECT_GE(got[3].second, 995);

  // At --max nothing waits.
  options.max = true;
  // With max set, the speed is ignored.
  options.speed = 0.001;
  ReplayControl fast;
  begin = std::chrono::steady_clock::now();
  got.clear();
  replay(lines_at(lines), options, fast, [&](std::string line) { got.emplace_back(line, elapsed()); });
  EXPECT_EQ(got.size(), 4u);
  EXPECT_LT(got.back().second, 10000);  // paced at this speed it would take 3,000 s
}

// The wire's log lines written while `body` runs.
template <typename Body>
std::string log_lines_of(Body body) {
  test::Pipe out;
  // Only the first install succeeds; a repeat call's failure is ignored here, and the wire logger
  // stays installed for later tests.
  log::install(&log::wire_logger());
  StdoutWriter::process().set_fd(out.write_fd());
  body();
  // Waiting up to 5 s for the queue to drain before detaching keeps log lines that were just
  // written from being lost.
  StdoutWriter::process().flush(std::chrono::seconds(5));
  StdoutWriter::process().set_fd(-1);
  return out.read_all();
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Searching again from at + 1 counts overlapping matches as well.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Replay, ALongSilenceIsShortenedToTheLongestGapAndSaidOnce) {
  // 1e12 ms (31 years) between the first two lines; the next gap (60 ms) is below the longest one
  // allowed (100 ms) and is kept.
  std::vector<RecordedLine> lines = {{1000, "a"}, {1000 + 1e12, "b"}, {1060 + 1e12, "c"}};
  ReplayOptions options;
  options.max_gap_ms = 100;
  ReplayControl control;
  std::vector<double> at;
  auto begin = std::chrono::steady_clock::now();
  std::string logs = log_lines_of([&] {
    replay(lines_at(lines), options, control, [&](std::string) {
      at.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    });
  });
  ASSERT_EQ(at.size(), 3u);
  // The 1e12 ms gap is cut to 100 ms, and the 60 ms gap is kept, each checked with a 5 ms margin.
  EXPECT_GE(at[1] - at[0], 95);
  EXPECT_LT(at[1], 10000);
  EXPECT_GE(at[2] - at[1], 55);
  // The message gives the silence in seconds: 1e12 ms is printed as 1e+09 s and the 100 ms gap as
  // 0.1 s.
  EXPECT_EQ(count_of(logs,
                     "\"level\":\"INFO\",\"message\":\"replay: 1e+09 s without a line before line 2 shortened "
                     "to 0.1 s (--max-gap)\""),
            1u)
      << logs;
}

TEST(Replay, RecordingsThatCannotBeReadAndLinesTooLongAreRefused) {
  // mkdtemp creates the directory and writes its unique name into folder, which the cleanup below
  // relies on.
  char folder[] = "/tmp/velmora-replay-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  std::string dir = folder;
  EXPECT_EQ(recording_problem(dir), "cannot read the recording " + dir + ": it is a directory");
  EXPECT_NE(recording_problem(dir + "/none").find("No such file"), std::string::npos);
  std::string error;
  EXPECT_EQ(recording_source(dir, error), nullptr);

  // A line over the limit is skipped as it is read; junk lines beyond the rate limit are counted.
  std::string path = dir + "/r.jsonl";
  {
    std::ofstream file(path, std::ios::binary);
    file << recording_line("first", 1000) << "\n" << std::string(1 << 20, 'x') << "\n";
    for (int i = 0; i < 100; ++i) file << "junk " << i << "\n";
    file << recording_line("last", 2000) << "\n";
  }
  std::vector<std::string> got;
  std::string logs = log_lines_of([&] {
    auto source = recording_source(path, error, 1000);
    ASSERT_NE(source, nullptr);
    ReplayOptions options;
    options.max = true;
    ReplayControl control;
    replay(source, options, control, [&](std::string line) { got.push_back(line); });
  });
  EXPECT_EQ(got, (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(count_of(logs, "line 2 of the recording " + path + " was skipped: it has 1048576 bytes"), 1u) << logs;
  // 101 diagnostics: at most 20 said (fewer when an earlier test's fall in the same second), the rest
  // counted in one line.
  std::size_t said = count_of(logs, "\"level\":\"ERROR\"");
  EXPECT_LE(said, std::size_t{ReplayDiagnostics::kPerSecond}) << logs;
  EXPECT_GE(said, 10u) << logs;
  // The 101 diagnostics are the skipped long line plus the 100 junk lines; whatever was not said
  // must appear as one count.
  EXPECT_EQ(count_of(logs, std::to_string(101 - said) + " replay diagnostic(s) left out (more than 20 a second)"), 1u)
      << logs;
  // The file is removed first because rmdir only removes an empty directory.
  std::remove(path.c_str());
  ::rmdir(folder);
}

TEST(Replay, PauseHoldsAndStepGivesOneLine) {
  ReplayControl control;
  // A key with no meaning gets an empty answer, while space pauses and answers with text.
  EXPECT_EQ(control.key('x'), "");
  EXPECT_NE(control.key(' '), "");
  EXPECT_TRUE(control.paused());
  ReplayOptions options;
  options.max = true;
  std::vector<std::string> got;
  std::mutex mutex;
  std::thread player([&] {
    replay(lines_at({{0, "a"}, {1, "b"}}), options, control, [&](std::string line) {
      std::lock_guard lock(mutex);
      got.push_back(line);
    });
  });
  auto count = [&] {
    std::lock_guard lock(mutex);
    return got.size();
  };
  // The player is held by the pause; 100 ms gives it time to emit a line if the pause did not
  // hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(), 0u);  // paused, even at --max
  control.key('n');
  // This waits up to 1 s for the stepped line, then 100 ms more to show that no second line
  // follows.
  for (int i = 0; i < 100 && count() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(), 1u);  // one step, one line
  // Resuming lets "b" through. replay then ends on the empty source, so join returns.
  control.key('p');        // resume
  player.join();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace velmora

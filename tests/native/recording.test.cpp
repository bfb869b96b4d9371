#include "recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "replay.h"

namespace velmora {
namespace {

TEST(Recording, LinesComeBackAsRecorded) {
  const std::string lines[] = {
      R"({"action":"fit_content","chartId":"chart-0"})",
      "not json at all",
      "\"quotes\" \\ back\\slash \x01 control",
      "caf\xC3\xA9 \xE2\x80\xA8 sep",
      R"({"action":"show_notification","data":{"message":"<img src=x onerror=alert(1)>"}})",
  };
  for (const std::string& line : lines) {
    std::string text = recording_line(line, 1765930000123.456);
    EXPECT_EQ(text.find('\n'), std::string::npos) << line;
    std::string error;
    auto back = parse_recording_line(text, error);
    ASSERT_TRUE(back) << text << ": " << error;
    EXPECT_EQ(back->line, line);
    EXPECT_DOUBLE_EQ(back->t, 1765930000123.456);
  }
}

TEST(Recording, RefusesWhatIsNotARecordedLine) {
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
  };
  for (const Case& c : good) {
    std::string error;
    auto from = parse_from_time(c.text, error);
    ASSERT_TRUE(from) << c.text;
    EXPECT_EQ(from->absolute, c.absolute) << c.text;
    EXPECT_DOUBLE_EQ(from->ms, c.ms) << c.text;
  }
  const char* bad[] = {
      "", "-5", "x", "5x", "1:", ":30", "1:2:3:4", "nan", "inf", "2026-12-17T02:00:00", "2026-12-17 02:00:00Z"};
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(parse_from_time(text, error)) << text;
  }
}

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
  options.from = parse_from_time("1", error);
  ReplayControl control;
  std::vector<std::pair<std::string, double>> got;
  auto begin = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  };
  EXPECT_EQ(replay(lines_at(lines), options, control, [&](std::string line) { got.emplace_back(line, elapsed()); }),
            4u);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first + got[1].first + got[2].first + got[3].first, "abcd");
  EXPECT_LT(got[1].second, 400);  // before and at the starting time: at once
  EXPECT_GE(got[2].second, 495);  // 1 s of recording at speed 2
  EXPECT_GE(got[3].second, 995);

  // At --max nothing waits.
  options.max = true;
  options.speed = 0.001;
  ReplayControl fast;
  begin = std::chrono::steady_clock::now();
  got.clear();
  replay(lines_at(lines), options, fast, [&](std::string line) { got.emplace_back(line, elapsed()); });
  EXPECT_EQ(got.size(), 4u);
  EXPECT_LT(got.back().second, 10000);  // paced at this speed it would take 3,000 s
}

TEST(Replay, PauseHoldsAndStepGivesOneLine) {
  ReplayControl control;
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
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(), 0u);  // paused, even at --max
  control.key('n');
  for (int i = 0; i < 100 && count() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(), 1u);  // one step, one line
  control.key('p');        // resume
  player.join();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace velmora

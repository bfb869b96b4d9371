#include "line-pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

namespace velmora {
namespace {

// A stand-in for the main loop: posted tasks run on the test's thread, and the page finishes each
// batch only when the test says so.
struct MainLoop {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<LinePump::Task> tasks;

  void post(LinePump::Task task) {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
    posted.notify_all();
  }
  // Runs the next task, waiting for one to be posted.
  void run_one() {
    std::unique_lock lock(mutex);
    posted.wait(lock, [&] { return !tasks.empty(); });
    auto task = std::move(tasks.front());
    tasks.pop_front();
    lock.unlock();
    task();
  }
};

TEST(LinePump, DeliversEveryLineInOrderWithinTheBudget) {
  constexpr std::size_t budget = 1000;
  constexpr std::size_t alone = 200;
  MainLoop loop;
  std::vector<std::string> delivered;
  std::size_t largest_batch_bytes = 0;
  bool oversized_batch_alone = true;
  bool long_lines_alone = true;
  LinePump pump([&](LinePump::Task task) { loop.post(std::move(task)); },
                [&](std::vector<std::string> payloads, LinePump::Task done) {
                  std::size_t bytes = 0;
                  for (auto& payload : payloads) {
                    bytes += payload.size();
                    if (payload.size() >= alone && payloads.size() != 1) long_lines_alone = false;
                    delivered.push_back(payload);
                  }
                  if (bytes > budget) oversized_batch_alone = oversized_batch_alone && payloads.size() == 1;
                  else largest_batch_bytes = std::max(largest_batch_bytes, bytes);
                  loop.post(std::move(done));  // the page finishes the batch later
                },
                budget, alone);

  std::vector<std::string> sent;
  for (int i = 0; i < 2000; ++i)
    sent.push_back("line " + std::to_string(i) + (i % 500 == 0 ? std::string(3000, 'x') : ""));
  sent.push_back("\"quoted\"\n\\ and \xC3\xA9");
  std::thread reader([&] {
    for (const auto& line : sent) pump.push(line);
    loop.post(nullptr);  // end marker
  });
  for (;;) {
    std::unique_lock lock(loop.mutex);
    loop.posted.wait(lock, [&] { return !loop.tasks.empty(); });
    if (!loop.tasks.front()) break;
    lock.unlock();
    loop.run_one();
  }
  reader.join();
  while (delivered.size() < sent.size()) {  // the last batches after the end marker
    std::unique_lock lock(loop.mutex);
    loop.tasks.pop_front();
    lock.unlock();
    loop.run_one();
  }
  EXPECT_EQ(delivered, sent);
  EXPECT_LE(largest_batch_bytes, budget);
  EXPECT_TRUE(oversized_batch_alone);
  EXPECT_TRUE(long_lines_alone);
}

TEST(LinePump, ASlowPageHoldsTheReaderBack) {
  MainLoop loop;
  std::vector<LinePump::Task> unfinished;
  std::atomic<int> pushed{0};
  std::size_t delivered = 0;
  LinePump pump([&](LinePump::Task task) { loop.post(std::move(task)); },
                [&](std::vector<std::string> payloads, LinePump::Task done) {
                  delivered += payloads.size();
                  unfinished.push_back(std::move(done));
                },
                100);
  std::thread reader([&] {
    for (int i = 0; i < 50; ++i) {
      pump.push(std::string(40, 'y'));
      ++pushed;
    }
  });
  loop.run_one();  // the first batch goes to the page, which keeps it
  while (pushed < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // 40 bytes per line, 100 allowed: two lines held, the third waits for room.
  EXPECT_EQ(pushed.load(), 2);
  for (;;) {
    if (!unfinished.empty()) {
      auto done = std::move(unfinished.back());
      unfinished.pop_back();
      done();
    } else if (delivered == 50) {
      break;
    } else {
      loop.run_one();
    }
  }
  reader.join();
  EXPECT_EQ(pushed.load(), 50);
}

// The tap (a recorder) sees the input lines, not the host's own lines, and both are delivered in order.
TEST(LinePump, TheTapSeesInputLinesOnly) {
  MainLoop loop;
  std::vector<std::string> delivered, tapped;
  LinePump pump([&](LinePump::Task task) { loop.post(std::move(task)); },
                [&](std::vector<std::string> payloads, LinePump::Task done) {
                  for (auto& payload : payloads) delivered.push_back(payload);
                  done();
                });
  pump.set_tap([&](const std::string& line) { tapped.push_back(line); });
  pump.push("in-1");
  pump.push_own("notice");
  pump.push("in-2");
  loop.run_one();
  EXPECT_EQ(delivered, (std::vector<std::string>{"in-1", "notice", "in-2"}));
  EXPECT_EQ(tapped, (std::vector<std::string>{"in-1", "in-2"}));
}

// A long line converted (bulk data) travels alone, in its place; the tap sees the line as it came, and
// lines that are short or not converted stay as they are.
TEST(LinePump, AConvertedLineTravelsAloneInItsPlace) {
  MainLoop loop;
  std::vector<std::vector<std::string>> batches;
  std::vector<std::string> tapped;
  LinePump pump([&](LinePump::Task task) { loop.post(std::move(task)); },
                [&](std::vector<std::string> payloads, LinePump::Task done) {
                  batches.push_back(std::move(payloads));
                  done();
                },
                LinePump::kDefaultBudget, /*alone=*/8);
  pump.set_tap([&](const std::string& line) { tapped.push_back(line); });
  pump.set_convert([](const std::string& line) -> std::optional<std::string> {
    if (line.rfind("bulk", 0) != 0) return std::nullopt;
    return " " + line.substr(4, 1);
  });
  pump.push("a");
  pump.push("bulk-long-1");
  pump.push("b");
  pump.push("bulk");  // short: never converted
  pump.push("kept-as-it-is");
  loop.run_one();  // the page takes each batch at once: the next follows straight away
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{"a"}, {" -"}, {"b", "bulk"}, {"kept-as-it-is"}}));
  EXPECT_EQ(tapped, (std::vector<std::string>{"a", "bulk-long-1", "b", "bulk", "kept-as-it-is"}));
}

}  // namespace
}  // namespace velmora

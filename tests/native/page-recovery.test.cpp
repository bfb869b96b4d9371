/*
 * Drives DeliveryGate with a fake page and a fake pump. Batches must be held until a page listens
 * and then delivered in order, one at a time. A batch still out when its page goes away is sent
 * again to the next page, unless it is too large to keep, in which case it counts as lost. The
 * pump offers its next batch only from the completion callback of the last one, so each `done` the
 * page answers drives the sequence forward. CrashLoop is checked separately: three ends within a
 * minute count as a loop.
 */
#include "page-recovery.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// A page that records what reaches it and answers when told to.
struct FakePage {
  std::vector<std::string> received;
  std::vector<DeliveryGate::Task> unanswered;
  void answer_all() {
    // The tasks are moved out first because running one can re-enter offer and queue a new
    // unanswered task, which must wait for the next answer_all.
    auto tasks = std::move(unanswered);
    unanswered.clear();
    for (auto& task : tasks) task();
  }
};

// The pump's side: batches of lines, the next one only when the last is done.
struct FakePump {
  DeliveryGate& gate;
  std::vector<std::vector<std::string>> batches;
  std::size_t next = 0;
  bool busy = false;
  void offer() {
    if (busy || next >= batches.size()) return;
    busy = true;
    gate.deliver(batches[next++], [this] {
      busy = false;
      offer();
    });
  }
};

struct Gate : ::testing::Test {
  FakePage page;
  DeliveryGate gate{[this](std::vector<std::string> payloads, DeliveryGate::Task done) {
                      for (auto& p : payloads) page.received.push_back(std::move(p));
                      page.unanswered.push_back(std::move(done));
                    },
                    64};
  FakePump pump{gate, {}};
};

TEST_F(Gate, HoldsLinesUntilThePageListensThenDeliversInOrder) {
  pump.batches = {{"1", "2"}, {"3"}};
  pump.offer();
  EXPECT_TRUE(page.received.empty());
  EXPECT_TRUE(gate.holding());
  gate.page_listening();
  EXPECT_EQ(page.received, (std::vector<std::string>{"1", "2"}));
  page.answer_all();
  // The first answer completes {"1","2"}, and the pump then delivers "3". The second answer
  // completes that batch and empties the gate.
  page.answer_all();
  EXPECT_EQ(page.received, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_FALSE(gate.holding());
}

TEST_F(Gate, ABatchOnItsWayToAPageThatWentAwayGoesToTheNextPage) {
  gate.page_listening();
  pump.batches = {{"1"}, {"2", "3"}, {"4"}};
  pump.offer();
  page.answer_all();  // "1" delivered
  ASSERT_EQ(page.received, (std::vector<std::string>{"1", "2", "3"}));
  // The gate now holds "2" and "3" again. The dead page's answer must not release the pump, so
  // next stays at 2.
  gate.page_gone();   // "2", "3" were in flight
  page.answer_all();  // the dead page's late answer changes nothing
  EXPECT_TRUE(gate.holding());
  EXPECT_EQ(pump.next, 2u);  // the pump waits
  page.received.clear();
  gate.page_listening();
  // The first answer completes the redelivered batch, after which the pump sends "4". The second
  // answer completes "4".
  page.answer_all();
  page.answer_all();
  EXPECT_EQ(page.received, (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_EQ(gate.lost_lines(), 0u);
}

TEST_F(Gate, ABatchTooLargeToKeepIsCountedAsLostAndThePumpGoesOn) {
  gate.page_listening();
  pump.batches = {{std::string(100, 'x')}, {"after"}};
  pump.offer();
  // The batch leaves with the page and is not kept, so its one line is lost and the pump is
  // released. "after" then waits for the next listener.
  gate.page_gone();
  EXPECT_EQ(gate.lost_lines(), 1u);
  page.received.clear();
  gate.page_listening();
  EXPECT_EQ(page.received, std::vector<std::string>{"after"});
}

TEST_F(Gate, ListeningTwiceDeliversOnce) {
  pump.batches = {{"1"}};
  pump.offer();
  gate.page_listening();
  // A second listening call while a batch is already out must neither resend it nor add a second
  // unanswered task.
  gate.page_listening();
  EXPECT_EQ(page.received, std::vector<std::string>{"1"});
  EXPECT_EQ(page.unanswered.size(), 1u);
}

TEST(CrashLoopTest, ThreeEndsWithinAMinuteAreALoop) {
  const auto t0 = CrashLoop::Clock::time_point{} + 1h;
  struct Case {
    std::vector<std::chrono::seconds> ends;
    bool loop_at_last;
  };
  // Traced: with {0s,30s,60s}, by 60s the 0s end is a full minute old, so only two remain. With
  // {0s,61s,62s,63s}, the last three fall within one minute.
  const Case cases[] = {
      {{0s}, false},           {{0s, 10s}, false},
      {{0s, 10s, 59s}, true},  {{0s, 30s, 60s}, false},  // the first has left the minute
      {{0s, 61s, 62s}, false}, {{0s, 61s, 62s, 63s}, true},
  };
  for (const auto& c : cases) {
    CrashLoop loop;
    bool last = false;
    for (auto at : c.ends) last = loop.record(t0 + at);
    EXPECT_EQ(last, c.loop_at_last) << "ends: " << c.ends.size() << ", last at " << c.ends.back().count();
  }
}

}  // namespace
}  // namespace velmora

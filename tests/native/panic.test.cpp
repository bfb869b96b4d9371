#include "panic.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora {
namespace {

const std::string kHeader = "\xF0\x9F\x92\xA5 [Plexari Backend Panic]: ";

TEST(Panic, ReportFormat) {
  EXPECT_EQ(panic_report("boom 7", "native/host/app.cpp", 12), kHeader + "boom 7 at native/host/app.cpp:12 \n");
}

TEST(Panic, PanicReportsWhereItWasRaisedAndEndsOnlyTheGuardedCall) {
  const std::tuple<std::function<void()>, std::string, bool> cases[] = {
      // A formatted message, with the line it was raised on.
      {[] { panic("value " + std::to_string(42) + " out of range"); }, "value 42 out of range at " __FILE__ ":", true},
      // Thrown texts and exceptions keep their message; anything else is an unknown panic.
      {[] { throw std::string("a text"); }, "a text at " __FILE__ ":", false},
      {[] { throw "a fixed text"; }, "a fixed text at " __FILE__ ":", false},
      {[] { throw std::runtime_error("an exception"); }, "an exception at " __FILE__ ":", false},
      {[] { throw 42; }, "Unknown panic at " __FILE__ ":", false},
  };
  for (const auto& [body, prefix, raised_here] : cases) {
    ::testing::internal::CaptureStderr();
    const unsigned guard_line = __LINE__ + 1;
    bool finished = run_guarded(body);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(finished);
    ASSERT_EQ(report.rfind(kHeader + prefix, 0), 0u) << report;
    ASSERT_TRUE(report.ends_with(" \n")) << report;
    // The line: where panic() was called, or for other errors where they were caught.
    unsigned line = std::stoul(report.substr(kHeader.size() + prefix.size()));
    if (raised_here) {
      EXPECT_LT(line, guard_line);
    } else {
      EXPECT_EQ(line, guard_line);
    }
    EXPECT_EQ(report.find('\n'), report.size() - 1) << "one line";
  }
  EXPECT_TRUE(run_guarded([] {}));
}

TEST(Panic, MessageOfAPayload) {
  EXPECT_EQ(panic_message(std::make_exception_ptr(std::string("text"))), "text");
  EXPECT_EQ(panic_message(std::make_exception_ptr(std::logic_error("logic"))), "logic");
  EXPECT_EQ(panic_message(std::make_exception_ptr(3.5)), "Unknown panic");
  EXPECT_EQ(panic_message(nullptr), "Unknown panic");
}

}  // namespace
}  // namespace velmora

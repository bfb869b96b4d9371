// What keeps input lines safe while no page listens, and what decides when a failing web process is
// given up on. Both are plain state machines driven from the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Sits between the line pump and the page. While a page listens (it invoked `frontend_ready`), each
// batch goes straight on; otherwise the batch is held, and with it the pump (which takes its next batch
// only when this one is done), until a page listens again. When the page goes away while a batch is
// on its way (the web process ended), that batch is held again and delivered to the next page, unless
// it was larger than `resendable` bytes: a batch that large is dropped rather than kept twice (and a
// line that large is the likeliest cause of an out-of-memory end).
class DeliveryGate {
 public:
  using Task = std::function<void()>;
  // Delivers the batch to the page; calls done once the page is finished with it (or gone).
  using Send = std::function<void(std::vector<std::string> payloads, Task done)>;

  static constexpr std::size_t kResendable = 1 << 20;

  explicit DeliveryGate(Send send, std::size_t resendable = kResendable);

  // The pump's delivery.
  void deliver(std::vector<std::string> payloads, Task done);
  // A page listens: a held batch goes to it.
  void page_listening();
  // The page is gone (its web process ended, or a new page is loading): batches are held from now on.
  void page_gone();

  bool listening() const { return listening_; }
  bool holding() const { return held_.has_value(); }
  // Lines of batches dropped because they were on their way to a page that went away.
  std::size_t lost_lines() const { return lost_lines_; }

 private:
  struct Batch {
    std::vector<std::string> payloads;
    Task done;
  };
  void send(Batch batch);

  Send send_;
  std::size_t resendable_;
  bool listening_ = false;
  std::uint64_t generation_ = 0;  // counts pages gone, so that a late answer of a gone page is ignored
  std::optional<Batch> held_;
  std::optional<Batch> in_flight_;  // its payloads kept only when resendable
  bool in_flight_kept_ = false;
  std::size_t in_flight_lines_ = 0;
  std::size_t lost_lines_ = 0;
};

// Counts ends of the web process: `limit` of them within `window` is a crash loop.
class CrashLoop {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CrashLoop(std::size_t limit = 3, Clock::duration window = std::chrono::minutes(1))
      : limit_(limit), window_(window) {}

  // Records one end at `now`; true when it completes a loop.
  bool record(Clock::time_point now);

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> ends_;
};

}  // namespace velmora

/*
 * Lines pushed on any thread are queued in the shared State under a mutex, and the pusher is
 * blocked while queued and in-flight bytes together would pass the budget. drain runs on the main
 * thread through post, cuts one batch and hands it to deliver. That batch's done callback releases
 * its bytes, wakes blocked pushers and starts the next drain, so at most one batch is ever out.
 */
#include "line-pump.h"

namespace velmora {

// Shared through shared_ptr, so that posted drains and done callbacks keep it alive even after the
// LinePump itself is gone.
struct LinePump::State {
  Post post;
  Deliver deliver;
  std::size_t budget;
  std::size_t alone;

  std::mutex mutex;
  std::condition_variable room;
  // Lines waiting, each with whether it travels alone.
  struct Item {
    std::string line;
    bool alone;
  };
  std::vector<Item> queued;
  std::size_t queued_bytes = 0;
  std::size_t in_flight_bytes = 0;
  bool drain_scheduled = false;
  bool in_flight = false;
};

LinePump::LinePump(Post post, Deliver deliver, std::size_t budget, std::size_t alone)
    : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
  state_->deliver = std::move(deliver);
  state_->budget = budget;
  state_->alone = alone;
}

void LinePump::push(std::string line) {
  if (tap_) tap_(line);
  // The tap has already seen the original line; a converted line travels alone whatever its own
  // size.
  if (convert_ && line.size() >= state_->alone) {
    if (auto converted = convert_(line)) {
      queue(std::move(*converted), true);
      return;
    }
  }
  push_own(std::move(line));
}

void LinePump::push_own(std::string line) {
  const bool alone = line.size() >= state_->alone;
  queue(std::move(line), alone);
}

void LinePump::queue(std::string line, bool alone) {
  const std::size_t size = line.size();

  auto& s = *state_;
  bool schedule = false;
  {
    std::unique_lock lock(s.mutex);
    s.room.wait(lock, [&] {
      std::size_t held = s.queued_bytes + s.in_flight_bytes;
      // An empty pump admits any line, so a line larger than the budget passes once everything
      // before it is delivered instead of waiting forever. With a 4 MiB budget and 3 MiB held, a 2
      // MiB line waits.
      return held == 0 || held + size <= s.budget;
    });
    s.queued.push_back({std::move(line), alone});
    s.queued_bytes += size;
    // At most one drain is scheduled; while a batch is in flight, its done callback starts the
    // next drain instead.
    if (!s.drain_scheduled && !s.in_flight) schedule = s.drain_scheduled = true;
  }
  if (schedule) s.post([state = state_] { drain(state); });
}

void LinePump::drain(const std::shared_ptr<State>& state) {
  auto& s = *state;
  std::vector<std::string> batch;
  {
    std::lock_guard lock(s.mutex);
    s.drain_scheduled = false;
    if (s.in_flight || s.queued.empty()) return;
    // Everything queued, up to (not including) a line that travels alone; or that line by itself.
    std::size_t count = 0, bytes = 0;
    // Queued [a, b, L, c] with L alone gives the batches [a, b], then [L], then [c].
    while (count < s.queued.size()) {
      const bool alone = s.queued[count].alone;
      if (alone && count > 0) break;
      ++count;
      bytes += s.queued[count - 1].line.size();
      if (alone) break;
    }
    batch.reserve(count);
    for (std::size_t i = 0; i < count; ++i) batch.push_back(std::move(s.queued[i].line));
    s.queued.erase(s.queued.begin(), s.queued.begin() + count);
    // These bytes still count against the budget until done resets them.
    s.in_flight_bytes = bytes;
    s.queued_bytes -= bytes;
    s.in_flight = true;
  }
  s.deliver(std::move(batch), [state] {
    auto& s = *state;
    bool more;
    {
      std::lock_guard lock(s.mutex);
      s.in_flight = false;
      s.in_flight_bytes = 0;
      // done runs on the main thread already, so the next drain is called directly rather than
      // posted.
      more = !s.queued.empty() && !s.drain_scheduled;
      if (more) s.drain_scheduled = true;
    }
    s.room.notify_all();
    if (more) drain(state);
  });
}

}  // namespace velmora

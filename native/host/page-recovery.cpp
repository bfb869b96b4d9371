/*
 * deliver, page_listening and page_gone drive DeliveryGate. A batch goes either to send or into
 * held_, and send keeps it as in_flight_ until its done arrives or page_gone moves it back into
 * held_. CrashLoop keeps a sliding window of end times.
 */
#include "page-recovery.h"

namespace velmora {

DeliveryGate::DeliveryGate(Send send, std::size_t resendable) : send_(std::move(send)), resendable_(resendable) {}

void DeliveryGate::deliver(std::vector<std::string> payloads, Task done) {
  Batch batch{std::move(payloads), std::move(done)};
  if (!listening_) {
    held_ = std::move(batch);
    return;
  }
  send(std::move(batch));
}

void DeliveryGate::send(Batch batch) {
  std::size_t bytes = 0;
  for (const auto& payload : batch.payloads) bytes += payload.size();
  in_flight_kept_ = bytes <= resendable_;
  in_flight_lines_ = batch.payloads.size();
  // Payloads are copied only when resendable; otherwise a resend after page_gone finds an empty
  // batch and only calls done.
  in_flight_ = Batch{in_flight_kept_ ? batch.payloads : std::vector<std::string>{}, std::move(batch.done)};
  const std::uint64_t generation = generation_;
  send_(std::move(batch.payloads), [this, generation] {
    if (generation != generation_ || !in_flight_) return;  // the page went away: page_gone took it over
    Task done = std::move(in_flight_->done);
    in_flight_.reset();
    // done is moved out and in_flight_ reset first, because done can lead straight to the pump's
    // next deliver and send, which overwrite in_flight_.
    done();
  });
}

void DeliveryGate::page_listening() {
  if (listening_) return;
  listening_ = true;
  if (!held_) return;
  Batch batch = std::move(*held_);
  held_.reset();
  if (batch.payloads.empty()) {  // nothing left to resend: the pump goes on
    batch.done();
    return;
  }
  send(std::move(batch));
}

void DeliveryGate::page_gone() {
  listening_ = false;
  ++generation_;
  if (!in_flight_) return;
  if (!in_flight_kept_) lost_lines_ += in_flight_lines_;
  held_ = std::move(*in_flight_);
  in_flight_.reset();
}

bool CrashLoop::record(Clock::time_point now) {
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() >= window_) ends_.pop_front();
  return ends_.size() >= limit_;
}

}  // namespace velmora

#include "replay.h"

#include <cmath>
#include <deque>
#include <fstream>
#include <memory>

#include "logger.h"
#include "stream-feed.h"

namespace velmora {

std::string ReplayControl::key(char c) {
  std::lock_guard lock(mutex_);
  std::string said;
  if (c == ' ' || c == 'p') {
    paused_ = !paused_;
    if (!paused_) rebase_locked(current_t_);
    said = paused_ ? "replay paused (n: next line, space: resume)" : "replay resumed";
  } else if (c == 'n') {
    if (!paused_) return {};
    ++steps_;
    said = "replay: next line";
  } else if (c == '+' || c == '-') {
    speed_ = c == '+' ? std::min(speed_ * 2, 1e6) : std::max(speed_ / 2, 1e-3);
    rebase_locked(current_t_);
    char text[64];
    std::snprintf(text, sizeof text, "replay speed %g", speed_);
    said = text;
  } else {
    return {};
  }
  changed_.notify_all();
  return said;
}

void ReplayControl::rebase_locked(double t) {
  base_t_ = t;
  base_clock_ = Clock::now();
}

void ReplayControl::start_pacing(double t, const ReplayOptions& options) {
  std::lock_guard lock(mutex_);
  pacing_ = true;
  max_ = options.max;
  speed_ = options.speed;
  current_t_ = t;
  rebase_locked(t);
}

bool ReplayControl::paused() {
  std::lock_guard lock(mutex_);
  return paused_;
}

double ReplayControl::speed() {
  std::lock_guard lock(mutex_);
  return speed_;
}

void ReplayControl::wait_until_due(double t) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (paused_) {
      if (steps_ > 0) {
        --steps_;
        break;
      }
      changed_.wait(lock);
      continue;
    }
    if (!pacing_ || max_) break;
    auto due = base_clock_ + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double, std::milli>((t - base_t_) / speed_));
    if (Clock::now() >= due) break;
    changed_.wait_until(lock, due);
  }
  current_t_ = std::max(current_t_, t);
}

ReplaySource recording_source(const std::string& path, std::string& error) {
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*file) {
    error = "cannot open the recording " + path;
    return nullptr;
  }
  auto number = std::make_shared<std::size_t>(0);
  return [file, number, path]() -> std::optional<RecordedLine> {
    std::string text;
    while (std::getline(*file, text)) {
      ++*number;
      if (text.empty()) continue;
      std::string why;
      if (auto recorded = parse_recording_line(text, why)) return recorded;
      log::error("line " + std::to_string(*number) + " of the recording " + path + " was skipped: " + why);
    }
    return std::nullopt;
  };
}

namespace {

double id_time(const std::string& id) {
  return std::strtod(id.c_str(), nullptr);  // the id's milliseconds, before its '-'
}

}  // namespace

ReplaySource stream_source(const RedisUrl& url, const RedisLinkOptions& options, std::string& error) {
  std::shared_ptr<RedisLink> link = RedisLink::open(url, options, error);
  if (!link) return nullptr;
  struct State {
    std::deque<RecordedLine> pending;
    std::string after = "-";
    bool ended = false;
  };
  auto state = std::make_shared<State>();
  auto snapshot = link->call({"HMGET", url.key("snapshot"), "upto", "lines"}, error);
  if (!snapshot) return nullptr;
  if (snapshot->type == RespValue::Type::Array && snapshot->items.size() == 2 && snapshot->items[0].is_text() &&
      snapshot->items[1].is_text()) {
    state->after = "(" + snapshot->items[0].text;
    double t = id_time(snapshot->items[0].text);
    const std::string& lines = snapshot->items[1].text;
    std::size_t begin = 0;
    while (begin < lines.size()) {
      std::size_t end = lines.find('\n', begin);
      if (end == std::string::npos) end = lines.size();
      if (end > begin) state->pending.push_back({t, lines.substr(begin, end - begin)});
      begin = end + 1;
    }
  }
  return [state, link, url]() -> std::optional<RecordedLine> {
    while (state->pending.empty() && !state->ended) {
      std::string why;
      auto reply = link->call({"XRANGE", url.key("in"), state->after, "+", "COUNT", "1000"}, why);
      if (!reply || reply->type != RespValue::Type::Array) {
        log::error("the replay of " + url.display() + " ends early: " + (reply ? reply->text : why));
        state->ended = true;
        break;
      }
      if (reply->items.empty()) state->ended = true;
      for (const RespValue& entry : reply->items) {
        if (entry.type != RespValue::Type::Array || entry.items.size() != 2 || !entry.items[0].is_text()) continue;
        state->after = "(" + entry.items[0].text;
        if (const std::string* line = entry_field(entry.items[1], "line")) {
          state->pending.push_back({id_time(entry.items[0].text), *line});
        } else {
          log::error("stream entry " + entry.items[0].text + " was refused: it has no text field `line`");
        }
      }
    }
    if (state->pending.empty()) return std::nullopt;
    RecordedLine next = std::move(state->pending.front());
    state->pending.pop_front();
    return next;
  };
}

std::size_t replay(const ReplaySource& source, const ReplayOptions& options, ReplayControl& control,
                   const std::function<void(std::string)>& line) {
  std::size_t count = 0;
  std::optional<double> pacing_from;
  bool pacing = false;
  while (auto next = source()) {
    if (!pacing_from) pacing_from = options.from ? options.from->resolve(next->t) : next->t;
    if (!pacing && next->t >= *pacing_from) {
      pacing = true;
      control.start_pacing(next->t, options);
    }
    if (pacing) control.wait_until_due(next->t);
    line(std::move(next->line));
    ++count;
  }
  return count;
}

}  // namespace velmora

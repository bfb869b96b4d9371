#include "stream-feed.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <thread>

#include "logger.h"

namespace velmora {

namespace {

// Entries read per XREAD at most, and how long one XREAD blocks waiting for new ones. The count
// follows the size of the entries read last, so that one reply holds about kReadBytes: a thousand
// entries of 100 KB lines would be a reply of 100 MB held whole in memory at once.
constexpr int kReadCount = 1000;
constexpr std::size_t kReadBytes = 4 << 20;
constexpr std::chrono::milliseconds kBlock{1000};

void sleep_unless_stopped(std::chrono::milliseconds wait, const std::atomic<bool>& stop) {
  auto until = std::chrono::steady_clock::now() + wait;
  while (!stop && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(50)));
  }
}

// Hands every line of `text` (lines separated by LF, as on standard input) to the hook.
void hand_over_lines(const std::string& text, const FeedHooks& hooks) {
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) hooks.line(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

// The starting id for `start`, handing over the snapshot's lines for FeedStart::Snapshot. nullopt with
// `error` when the link failed.
std::optional<std::string> starting_id(RedisLink& link, const RedisUrl& url, FeedStart start, const FeedHooks& hooks,
                                       std::string& error) {
  if (start == FeedStart::Start) return "0-0";
  if (start == FeedStart::Now) {
    auto reply = link.call({"XREVRANGE", url.key("in"), "+", "-", "COUNT", "1"}, error);
    if (!reply) return std::nullopt;
    if (reply->type == RespValue::Type::Array && !reply->items.empty() &&
        reply->items[0].type == RespValue::Type::Array && !reply->items[0].items.empty() &&
        reply->items[0].items[0].is_text()) {
      return reply->items[0].items[0].text;
    }
    return "0-0";
  }
  auto reply = link.call({"HMGET", url.key("snapshot"), "upto", "lines"}, error);
  if (!reply) return std::nullopt;
  if (reply->type != RespValue::Type::Array || reply->items.size() != 2 || !reply->items[0].is_text() ||
      !reply->items[1].is_text()) {
    if (reply->type == RespValue::Type::Error) log::warn("the snapshot could not be read: " + reply->text);
    return "0-0";  // no snapshot yet: the stream holds the whole session
  }
  hand_over_lines(reply->items[1].text, hooks);
  return reply->items[0].text;
}

// The id of the stream's first entry (XINFO STREAM's recorded-first-entry-id), or nullopt when the
// stream is missing or empty or the reply does not say.
std::optional<std::string> first_entry(RedisLink& link, const RedisUrl& url, std::string& error) {
  auto reply = link.call({"XINFO", "STREAM", url.key("in")}, error);
  if (!reply || reply->type != RespValue::Type::Array) return std::nullopt;
  const std::string* id = entry_field(*reply, "recorded-first-entry-id");
  if (!id || *id == "0-0") return std::nullopt;
  return *id;
}

}  // namespace

int compare_entry_ids(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view id) {
    unsigned long long ms = 0, seq = 0;
    std::size_t dash = id.find('-');
    std::string_view first = id.substr(0, dash);
    std::from_chars(first.data(), first.data() + first.size(), ms);
    if (dash != std::string_view::npos) std::from_chars(id.data() + dash + 1, id.data() + id.size(), seq);
    return std::pair(ms, seq);
  };
  auto x = parts(a), y = parts(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

std::chrono::milliseconds next_backoff(std::chrono::milliseconds previous) {
  if (previous.count() <= 0) return std::chrono::milliseconds(200);
  return std::min(previous * 2, std::chrono::milliseconds(30000));
}

std::chrono::milliseconds jittered(std::chrono::milliseconds wait) {
  static thread_local std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<long long> spread(wait.count() * 3 / 4, wait.count() * 5 / 4);
  return std::chrono::milliseconds(spread(random));
}

const std::string* entry_field(const RespValue& fields, std::string_view field) {
  if (fields.type != RespValue::Type::Array) return nullptr;
  for (std::size_t i = 0; i + 1 < fields.items.size(); i += 2) {
    if (fields.items[i].is_text() && fields.items[i].text == field && fields.items[i + 1].is_text()) {
      return &fields.items[i + 1].text;
    }
  }
  return nullptr;
}

void follow_stream(const RedisUrl& url, const RedisLinkOptions& options, FeedStart start, const FeedHooks& hooks,
                   const std::atomic<bool>& stop) {
  std::optional<std::string> last;  // the last entry handed over (or the starting point)
  std::chrono::milliseconds backoff{0};
  std::string told;  // the trouble last told (its cause); empty while none is
  std::string where = url.display();
  auto trouble = [&](const std::string& cause, const std::string& message) {
    if (cause == told) return;  // told already: the window's notice stays as it is
    told = cause;
    hooks.notice(true, message);
  };
  auto wait = [&] {
    backoff = next_backoff(backoff);
    sleep_unless_stopped(jittered(backoff), stop);
  };
  // The picture again from the newest snapshot, then the entries after it. False when the link failed.
  auto resync = [&](RedisLink& link, std::string& error) {
    auto from = starting_id(link, url, FeedStart::Snapshot, hooks, error);
    if (!from) return false;
    if (*from != "0-0") last = *from;
    return true;
  };
  // A stream that now starts after the last entry applied lost what came between (trimmed, or a broker
  // that restarted empty): the window says so and takes the picture from the newest snapshot.
  auto check_gap = [&](RedisLink& link, std::string& error) {
    auto first = first_entry(link, url, error);  // a failed link fails the next read too
    if (!first || *last == "0-0" || compare_entry_ids(*first, *last) <= 0) return true;
    hooks.notice(true, "the stream now starts at entry " + *first + ", after entry " + *last +
                           " applied last: lines between them were trimmed or lost while this window was away; "
                           "the picture is taken again from the newest snapshot");
    return resync(link, error);
  };
  bool announced = false;
  bool waiting_for_session = false;
  int read_count = kReadCount;
  while (!stop) {
    std::string error;
    auto link = RedisLink::open(url, options, error);
    if (link && !last) {
      last = starting_id(*link, url, start, hooks, error);
      if (!last) link.reset();
    }
    if (!link) {
      trouble("connect: " + error, "no connection to " + where + " (" + error + "); trying again");
      wait();
      continue;
    }
    bool reconnected = !told.empty();
    if (reconnected && !check_gap(*link, error)) link.reset();
    if (!announced) {
      log::info("following " + where + " after entry " + *last);
      announced = true;
      // A name misspelt, or a publisher not started yet: the window says what it waits for.
      auto exists = link->call({"EXISTS", url.key("in"), url.key("snapshot")}, error);
      if (exists && exists->type == RespValue::Type::Integer && exists->integer == 0) {
        waiting_for_session = true;
        hooks.notice(true, "no session `" + url.name + "` at " + where +
                               ": nothing is published under velmora:" + url.name + ":* yet; waiting for it");
      }
    }

    auto read_at = std::chrono::steady_clock::now();
    while (link && !stop) {
      if (hooks.resync_wanted && hooks.resync_wanted()) {
        log::info("the page was loaded anew: taking the picture again from the newest snapshot of " + where);
        if (!resync(*link, error)) break;
      }
      auto reply = link->call({"XREAD", "COUNT", std::to_string(read_count), "BLOCK", std::to_string(kBlock.count()),
                               "STREAMS", url.key("in"), *last},
                              error, kBlock);
      if (!reply) break;
      if (reply->type == RespValue::Type::Error) {
        error = "the broker refused to read the stream: " + reply->text;
        break;
      }
      // A read that succeeded: the link is well again.
      backoff = std::chrono::milliseconds(0);
      if (!told.empty()) {
        hooks.notice(false, "connected to " + where + " again; resuming after entry " + *last);
        told.clear();
      }
      if (reply->type == RespValue::Type::Array && waiting_for_session) {
        waiting_for_session = false;
        hooks.notice(false, "session `" + url.name + "` is published now");
      }
      if (reply->type == RespValue::Type::Array) {
        std::size_t bytes = 0, entries = 0;
        for (const RespValue& stream : reply->items) {
          if (stream.type != RespValue::Type::Array || stream.items.size() != 2) continue;
          for (const RespValue& entry : stream.items[1].items) {
            if (entry.type != RespValue::Type::Array || entry.items.size() != 2 || !entry.items[0].is_text()) continue;
            const std::string& id = entry.items[0].text;
            ++entries;
            if (const std::string* line = entry_field(entry.items[1], "line")) {
              bytes += line->size();
              hand_over_lines(*line, hooks);
            } else {
              log::error("stream entry " + id + " was refused: it has no text field `line`");
            }
            last = id;
          }
        }
        if (entries) {
          std::size_t average = std::max<std::size_t>(bytes / entries, 1);
          read_count = static_cast<int>(std::clamp<std::size_t>(kReadBytes / average, 1, kReadCount));
        }
      }
      // Far longer since the last read than a read blocks: this process stood still (stopped, or the
      // machine suspended) and the stream may have been trimmed behind it meanwhile, as for a window
      // that reconnects.
      auto now = std::chrono::steady_clock::now();
      if (now - read_at > kBlock + std::chrono::seconds(2) && !check_gap(*link, error)) break;
      read_at = now;
    }
    if (stop) break;
    link.reset();
    bool refused = error.starts_with("the broker refused");
    trouble((refused ? "refused: " : "lost: ") + error,
            refused ? error + " (at " + where + "); trying again"
                    : "lost the connection to " + where + " (" + error + "); reconnecting");
    wait();
  }
}

Outbox::Outbox(RedisUrl url, RedisLinkOptions options, std::string viewer)
    : url_(std::move(url)), options_(std::move(options)), viewer_(std::move(viewer)) {
  std::thread thread([this] { run(); });
  pthread_setname_np(thread.native_handle(), "redis-outbox");
  thread.detach();  // lives as long as the process
}

void Outbox::send(std::string field, std::string value) {
  {
    std::lock_guard lock(mutex_);
    queued_bytes_ += value.size();
    queue_.push_back({next_number_++, std::move(field), std::move(value)});
    while (queued_bytes_ > kCapacity && queue_.size() > 1) {
      queued_bytes_ -= queue_.front().value.size();
      queue_.pop_front();
      ++dropped_;
    }
  }
  wake_.notify_one();
}

void Outbox::run() {
  std::unique_ptr<RedisLink> link;
  std::chrono::milliseconds backoff{0};
  std::string where = url_.display();
  std::string last_refusal;
  for (;;) {
    Entry entry;
    std::size_t dropped;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !queue_.empty(); });
      entry = queue_.front();
      dropped = dropped_;
      dropped_ = 0;
    }
    if (dropped) log::warn(std::to_string(dropped) + " action lines for " + where + " were dropped while it was away");
    std::string error;
    if (!link) link = RedisLink::open(url_, options_, error);
    std::optional<RespValue> reply;
    if (link) {
      reply = link->call({"XADD", url_.key("out:" + viewer_), "MAXLEN", "~", std::to_string(kOutLength), "*", "viewer",
                          viewer_, entry.field, entry.value},
                         error);
    }
    if (!reply) {
      link.reset();
      backoff = next_backoff(backoff);
      std::this_thread::sleep_for(jittered(backoff));
      continue;  // the entry stays first in the queue
    }
    backoff = std::chrono::milliseconds(0);
    // Told once per refusal (a read-only user of the ACL layout is refused every line alike).
    if (reply->type == RespValue::Type::Error && reply->text != last_refusal) {
      log::error("the broker refused an action line: " + reply->text);
      last_refusal = reply->text;
    } else if (reply->type != RespValue::Type::Error) {
      last_refusal.clear();
    }
    std::lock_guard lock(mutex_);
    // Still the same entry unless the queue overflowed meanwhile and dropped it.
    if (!queue_.empty() && queue_.front().number == entry.number) {
      queued_bytes_ -= queue_.front().value.size();
      queue_.pop_front();
    }
  }
}

}  // namespace velmora

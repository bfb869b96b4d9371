// The Redis streams feed. A session <name> lives in three keys:
//   velmora:<name>:in        stream; each entry's field `line` is one input line of the wire
//   velmora:<name>:out:<viewer>  stream of one viewer (which an ACL can let only that viewer write):
//                            entries {viewer, line} carry its action lines, and {viewer, request:
//                            "snapshot"} asks the publisher for a fresh snapshot; the publisher also
//                            reads velmora:<name>:out, where earlier viewers wrote the same entries
//   velmora:<name>:snapshot  hash; `lines` holds input lines (LF between them) that rebuild the
//                            picture, `upto` the id of the last `in` entry they include
// The follower reads `in` from where the chosen start leaves it (the snapshot and what follows, the
// stream's start, or its end) and hands every line to the same path as standard input; when the link
// fails it reconnects with back-off and goes on after the last entry it handed over. The outbox sends
// a viewer's action lines to `out` on a thread and a connection of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "redis-link.h"
#include "redis-url.h"

namespace velmora {

enum class FeedStart { Snapshot, Start, Now };

struct FeedHooks {
  // An input line from the feed (as read, before framing).
  std::function<void(std::string line)> line;
  // A change of the link the user should see: written as a log line and shown in the window. One
  // notice per cause: the same trouble again (every reconnection that fails alike) is not told again.
  std::function<void(bool trouble, std::string message)> notice;
  // Whether the window wants the picture again from the newest snapshot (its page was loaded anew);
  // asked once per read, may be empty.
  std::function<bool()> resync_wanted;
};

// The reconnection waits: 200 ms doubling up to 30 s. They grow until a read succeeds, not a connect:
// a broker that takes the connection but refuses the read is not asked again and again.
std::chrono::milliseconds next_backoff(std::chrono::milliseconds previous);

// `wait` with jitter: a time from 75 % to 125 % of it, so that many windows cut off together do not
// come back in step.
std::chrono::milliseconds jittered(std::chrono::milliseconds wait);

// Orders stream entry ids ("<ms>-<seq>") as Redis does: <0, 0, >0. Malformed ids order as 0-0.
int compare_entry_ids(std::string_view a, std::string_view b);

// Splits an entry's field/value list into a map-like lookup of `field` (nullptr when absent or not text).
const std::string* entry_field(const RespValue& fields, std::string_view field);

// Follows the session's input stream until `stop` is set (checked at least once a second). Returns
// only when stopped.
void follow_stream(const RedisUrl& url, const RedisLinkOptions& options, FeedStart start, const FeedHooks& hooks,
                   const std::atomic<bool>& stop);

// Sends {viewer, line} entries to the viewer's stream `out:<viewer>`, in order, from a thread of its own. While
// the broker is away entries wait, up to kCapacity bytes; beyond that the oldest are dropped and counted.
class Outbox {
 public:
  static constexpr std::size_t kCapacity = 64 << 20;
  // Entries in `out` beyond this many are trimmed (approximately) by each XADD.
  static constexpr int kOutLength = 10000;

  Outbox(RedisUrl url, RedisLinkOptions options, std::string viewer);
  // Queues one entry of the given field and value; never waits for the network.
  void send(std::string field, std::string value);
  void send_line(std::string line) { send("line", std::move(line)); }

 private:
  void run();
  RedisUrl url_;
  RedisLinkOptions options_;
  std::string viewer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  struct Entry {
    std::uint64_t number;
    std::string field;
    std::string value;
  };
  std::deque<Entry> queue_;
  std::uint64_t next_number_ = 0;
  std::size_t queued_bytes_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace velmora

// The host's run operation: start-up in order, then the event loop until the window closes.
#pragma once

#include <string>

#include "host/redis-link.h"
#include "host/redis-url.h"
#include "host/replay.h"
#include "host/stream-feed.h"
#include "velmora-version.h"  // kVersion, from the build

namespace velmora {

// What the command line chose besides the window: a feed from a Redis session or a replay, and a
// recording of the input.
struct RunOptions {
  enum class Mode { Wire, Attach, Replay };
  Mode mode = Mode::Wire;
  std::string record;          // a file to record every input line into; empty for none
  bool saved_drawings = true;  // the person's drawings kept per instrument (--no-saved-drawings: off)
  // attach, and replay of a session
  std::optional<RedisUrl> url;
  RedisLinkOptions link;
  FeedStart start = FeedStart::Snapshot;
  bool read_only = false;
  std::string viewer;
  // attach and replay: the time zone of the time labels (--timezone), which the feed's own
  // set_timezone lines do not change; empty to follow the feed
  std::string timezone;
  // A warning the command line deserves (a password given on it), logged once the log is up.
  std::string command_line_warning;
  // replay of a file
  std::string replay_file;
  ReplayOptions replay;
};

// Returns the process exit code: 0 when the window was closed, 101 when start-up failed.
int run(const RunOptions& options = {});

}  // namespace velmora

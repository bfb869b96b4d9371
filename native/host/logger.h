// The process logger: every record of level Debug or more severe becomes one JSON log line
// {"action":"log","level":...,"message":...,"target":...} on the wire's output. Trace is never written.
#pragma once

#include <string>
#include <string_view>

namespace velmora::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// The host's own records carry this target.
inline constexpr std::string_view kHostTarget = "plexari_lib";

// Where records go once the process logger is installed.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool enabled(Level level) const = 0;
  virtual void log(Level level, std::string_view target, std::string_view message) = 0;
  virtual void flush() = 0;
};

// Installs `sink` as the process-wide logger unless one is installed already; returns whether it was
// installed. The sink lives for the rest of the process.
bool install(Sink* sink);

// Hands a record to the installed logger (dropped when there is none).
void record(Level level, std::string_view target, std::string_view message);

inline void debug(std::string_view message) { record(Level::Debug, kHostTarget, message); }
inline void info(std::string_view message) { record(Level::Info, kHostTarget, message); }
inline void warn(std::string_view message) { record(Level::Warn, kHostTarget, message); }
inline void error(std::string_view message) { record(Level::Error, kHostTarget, message); }

// The log line for a record, without LF; empty for Trace.
std::string log_line(Level level, std::string_view target, std::string_view message);

// The logger that writes log lines to the wire's output.
Sink& wire_logger();

}  // namespace velmora::log

/*
 * Keeps one process-wide sink in an atomic pointer and forwards records to it. The wire logger
 * formats each non-Trace record with log_line and hands the line to
 * StdoutWriter::process().write_line.
 */
#include "logger.h"

#include <atomic>

#include "json-form.h"
#include "stdout-writer.h"
#include "utf8.h"

namespace velmora::log {

namespace {

std::atomic<Sink*> installed{nullptr};

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: break;
  }
  return {};
}

class WireLogger final : public Sink {
 public:
  bool enabled(Level level) const override { return level != Level::Trace; }
  void log(Level level, std::string_view target, std::string_view message) override {
    if (!enabled(level)) return;
    StdoutWriter::process().write_line(log_line(level, target, message));
  }
  void flush() override {}
};

}  // namespace

bool install(Sink* sink) {
  Sink* expected = nullptr;
  // Only the first install succeeds: once the pointer is no longer null, the exchange fails and
  // the new sink is ignored.
  return installed.compare_exchange_strong(expected, sink);
}

void record(Level level, std::string_view target, std::string_view message) {
  if (Sink* sink = installed.load(); sink != nullptr && sink->enabled(level)) sink->log(level, target, message);
}

std::string log_line(Level level, std::string_view target, std::string_view message) {
  if (level == Level::Trace) return {};
  // Members go in ascending name order (action, level, message, target), the order the host's JSON
  // form uses everywhere.
  std::string line = R"({"action":"log","level":")";
  line += level_name(level);
  line += R"(","message":)";
  // Records of the shell's libraries may carry bytes that are not UTF-8; the line must stay JSON.
  append_json_string(line, utf8::repaired(message));
  line += R"(,"target":)";
  append_json_string(line, utf8::repaired(target));
  line += '}';
  return line;
}

Sink& wire_logger() {
  // A function-local static is built once and lasts until exit, which meets install's rule that
  // the sink lives for the rest of the process.
  static WireLogger logger;
  return logger;
}

}  // namespace velmora::log

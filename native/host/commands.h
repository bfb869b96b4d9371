// The native commands the page may invoke: frontend_ready, emit_to_backend, set_timezone,
// get_chart_state and page_log (the page's diagnostics about commands, written as log lines).
#pragma once

#include <optional>
#include <string_view>

#include "shell/shell.h"

namespace velmora {

class ReadyFlag;
class StdoutWriter;

class NativeCommands {
 public:
  NativeCommands(ReadyFlag& ready, StdoutWriter& out) : ready_(ready), out_(out) {}

  // nullopt for a name that is not one of the five commands.
  std::optional<shell::InvokeResult> invoke(std::string_view name, std::string_view args_json);

 private:
  ReadyFlag& ready_;
  StdoutWriter& out_;
};

// The chart-state request get_chart_state answers with.
inline constexpr std::string_view kChartStateRequest = R"({"action":"get_state","chartId":"chart-0"})";

}  // namespace velmora

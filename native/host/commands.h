// The native commands the page may invoke: frontend_ready, emit_to_backend, set_timezone and
// get_chart_state.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace velmora {

class ReadyFlag;
class StdoutWriter;

class NativeCommands {
 public:
  // `extra_outbound`: action names emit_to_backend carries besides kOutboundActions (test pages).
  NativeCommands(ReadyFlag& ready, StdoutWriter& out, std::vector<std::string> extra_outbound = {})
      : ready_(ready), out_(out), extra_outbound_(std::move(extra_outbound)) {}

  // nullopt for a name that is not one of the four commands.
  std::optional<shell::InvokeResult> invoke(std::string_view name, std::string_view args_json);

 private:
  ReadyFlag& ready_;
  StdoutWriter& out_;
  std::vector<std::string> extra_outbound_;

  bool is_outbound(std::string_view action) const;
};

// The action lines the page may send out through emit_to_backend; any other name is refused.
inline constexpr std::array<std::string_view, 7> kOutboundActions = {
    "trade", "close_position", "add_indicator", "update_indicator", "remove_indicator", "screenshot", "js_error"};

// The chart-state request get_chart_state answers with.
inline constexpr std::string_view kChartStateRequest = R"({"action":"get_state","chartId":"chart-0"})";

}  // namespace velmora

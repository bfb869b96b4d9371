// The native commands the page may invoke: frontend_ready, emit_to_backend, set_timezone,
// get_chart_state, window_screenshot, page_log (the page's diagnostics about commands, written as
// log lines), load_drawings and save_drawings (the person's drawings per instrument).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outbound-actions.generated.h"  // kOutboundActions
#include "page-link.h"                   // InvokeResult

namespace velmora {

class DrawingStore;
class ReadyFlag;
class StdoutWriter;

class NativeCommands {
 public:
  // `extra_outbound`: action names emit_to_backend carries besides kOutboundActions (test pages).
  NativeCommands(ReadyFlag& ready, StdoutWriter& out, std::vector<std::string> extra_outbound = {})
      : ready_(ready), out_(out), extra_outbound_(std::move(extra_outbound)) {}

  // Captures the whole window and calls its argument once with the PNG file's bytes, or with empty
  // bytes and the reason it failed.
  using CaptureDone = std::function<void(std::string png, std::string error)>;
  using WindowCapture = std::function<void(CaptureDone done)>;

  // nullopt for a name that is not one of the commands.
  std::optional<InvokeResult> invoke(std::string_view name, std::string_view args_json);

  // window_screenshot answers at once and writes the image later, as the action line
  // {"action":"screenshot","data":{"base64":"data:image/png;base64,...","chartId":"window","filename":...}};
  // a failed capture is an ERROR log line naming the file. Without a capture the command fails.
  void set_window_capture(WindowCapture capture) { capture_ = std::move(capture); }

  // Outbound action lines also go to `tap` (after standard output), and an action `filter` refuses
  // (answering why) is neither written nor tapped. Set before the page runs.
  using OutboundTap = std::function<void(const std::string& line)>;
  using OutboundFilter = std::function<std::optional<std::string>(std::string_view action)>;
  void set_outbound_tap(OutboundTap tap) { tap_ = std::move(tap); }
  void set_outbound_filter(OutboundFilter filter) { filter_ = std::move(filter); }

  // Where load_drawings and save_drawings keep the person's drawings; without a store, load_drawings
  // answers null and save_drawings keeps nothing.
  void set_drawing_store(const DrawingStore* store) { drawings_ = store; }

 private:
  ReadyFlag& ready_;
  StdoutWriter& out_;
  WindowCapture capture_;
  OutboundTap tap_;
  OutboundFilter filter_;
  const DrawingStore* drawings_ = nullptr;
  std::vector<std::string> extra_outbound_;

  bool is_outbound(std::string_view action) const;

  struct Handlers;  // the command table (commands.cpp)
  friend struct Handlers;
};

// The base64 text of `bytes` (standard alphabet, padded).
std::string base64_encode(std::string_view bytes);

// The chart-state request get_chart_state answers with.
inline constexpr std::string_view kChartStateRequest = R"({"action":"get_state","chartId":"chart-0"})";

}  // namespace velmora

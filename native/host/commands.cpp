/*
 * Implements the native commands the page invokes by name with a JSON argument string. invoke
 * finds the name in Handlers::kTable, parses the arguments once without exceptions and hands them
 * to a static handler that reaches NativeCommands' private state. That state is the ready flag,
 * the stdout writer, an optional tap and filter, the screenshot capture and the drawing store.
 * Handlers check their arguments with string_arg and id_text and answer with an InvokeResult value
 * or an error text that names the command and key. Lines for the controlling program take the form
 * {"action":...,"data":...}; window screenshots arrive later, through the capture callback.
 */
#include "commands.h"

#include <algorithm>
#include <iterator>

#include "drawing-store.h"
#include "input-reader.h"
#include "json-form.h"
#include "logger.h"
#include "stdout-writer.h"
#include "time-zone.h"

namespace velmora {

namespace {

// Only the kinds listed are named; every other kind, the number kinds among them, falls to "a
// number".
std::string_view type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a number";
  }
}

// For save_drawings and content: "invalid args `content` for command `save_drawings`: command
// save_drawings missing required key content".
std::string missing_key(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command " +
         std::string(command) + " missing required key " + std::string(key);
}

// A required string argument, or the error text naming the command and the argument.
std::optional<std::string> string_arg(const Json& args, std::string_view command, std::string_view key,
                                      std::string& error) {
  // Arguments that are not an object report the key as missing, the same as an absent key.
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end()) {
    error = missing_key(command, key);
    return std::nullopt;
  }
  if (!it->is_string()) {
    error = "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
            "`: invalid type: " + std::string(type_name(*it)) + ", expected a string";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// The text of an optional id argument (a string or a number); empty when absent or of another kind.
std::string id_text(const Json& args, std::string_view key) {
  // find is called without an object check; page_log, the only caller, reaches here only after
  // string_arg has passed, which needs an object.
  auto it = args.find(key);
  if (it == args.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // A number comes back as its JSON text: 3 gives "3".
  if (it->is_number()) return it->dump();
  return {};
}

// A page diagnostic never grows a log line beyond this many bytes of message.
constexpr std::size_t kPageLogMessageLimit = 4096;

// page_log: one log line with target "page", its message prefixed by the command's action, chart and
// id when given ("set_series_data chart=chart-0 id=s1: ...").
InvokeResult page_log(const Json& args, StdoutWriter& out) {
  std::string error;
  auto level_text = string_arg(args, "page_log", "level", error);
  if (!level_text) return InvokeResult::error(error);
  auto message = string_arg(args, "page_log", "message", error);
  if (!message) return InvokeResult::error(error);
  log::Level level;
  // Levels match exactly and in upper case; "warn" is refused.
  if (*level_text == "ERROR") level = log::Level::Error;
  else if (*level_text == "WARN") level = log::Level::Warn;
  else if (*level_text == "INFO") level = log::Level::Info;
  else return InvokeResult::error("invalid args `level` for command `page_log`: expected ERROR, WARN or INFO");

  // With action set_series_data, chartId chart-0 and id s1 the prefix is "set_series_data
  // chart=chart-0 id=s1: "; absent parts are left out along with their leading space.
  std::string text;
  if (std::string action = id_text(args, "action"); !action.empty()) text += action;
  if (std::string chart = id_text(args, "chartId"); !chart.empty())
    text += (text.empty() ? "chart=" : " chart=") + chart;
  if (std::string id = id_text(args, "id"); !id.empty()) text += (text.empty() ? "id=" : " id=") + id;
  if (!text.empty()) text += ": ";
  text += *message;
  // Over the limit the text is cut to 4096 bytes and "..." is added, so the message carries at
  // most 4099.
  if (text.size() > kPageLogMessageLimit) {
    text.resize(kPageLogMessageLimit);
    text += "...";
  }
  // Formatted by log_line and written to out directly rather than through the installed logger.
  out.write_line(log::log_line(level, "page", text));
  return InvokeResult::value("null");
}

}  // namespace

// Standard base64 with "=" padding: "ab" gives "YWI=".
std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The fixed outbound actions are checked first, then those added at build time.
bool NativeCommands::is_outbound(std::string_view action) const {
  for (std::string_view name : kOutboundActions) {
    if (name == action) return true;
  }
  for (const std::string& name : extra_outbound_) {
    if (name == action) return true;
  }
  return false;
}

// The commands' handlers, each given the parsed arguments; friends of NativeCommands.
struct NativeCommands::Handlers {
  static InvokeResult frontend_ready(NativeCommands& self, const Json&) {
    // The same process flag that app.cpp hands to read_input.
    self.ready_.set();
    return InvokeResult::value("null");
  }

  static InvokeResult emit_to_backend(NativeCommands& self, const Json& args) {
    constexpr std::string_view name = "emit_to_backend";
    std::string error;
    auto action = string_arg(args, name, "action", error);
    if (!action) return InvokeResult::error(error);
    if (!self.is_outbound(*action)) {
      // Only the actions a controller knows may reach stdout: a forged name is refused and said so.
      std::string message = "emit_to_backend refused the action `" + *action + "`: not an outbound action";
      log::warn(message);
      return InvokeResult::error(message);
    }
    // The optional filter may refuse an outbound action with a reason, which is logged and
    // returned as the error.
    if (self.filter_) {
      if (auto refusal = self.filter_(*action)) {
        log::warn(*refusal);
        return InvokeResult::error(*refusal);
      }
    }
    auto data = args.find("data");
    if (data == args.end()) return InvokeResult::error(missing_key(name, "data"));
    // Depth is checked before anything is written, so an over-deep value produces no output.
    if (json_depth(*data) > kMaxJsonDepth) {
      std::string message = "emit_to_backend refused the action `" + *action + "`: data nested deeper than " +
                            std::to_string(kMaxJsonDepth) + " levels";
      log::warn(message);
      return InvokeResult::error(message);
    }
    // The line reads {"action":"x","data":...}, with data re-serialised by append_json_form; the
    // tap, when set, sees the same text after stdout.
    std::string line = R"({"action":)";
    append_json_string(line, *action);
    line += R"(,"data":)";
    append_json_form(line, *data);
    line += '}';
    self.out_.write_line(line);
    if (self.tap_) self.tap_(line);
    return InvokeResult::value("null");
  }

  static InvokeResult page_log(NativeCommands& self, const Json& args) { return velmora::page_log(args, self.out_); }

  static InvokeResult set_timezone(NativeCommands&, const Json& args) {
    std::string error;
    auto tz = string_arg(args, "set_timezone", "tz", error);
    if (!tz) return InvokeResult::error(error);
    if (!tz::set_host_time_zone(*tz)) return InvokeResult::error("failed to parse timezone");
    return InvokeResult::value("null");
  }

  static InvokeResult window_screenshot(NativeCommands& self, const Json& args) {
    std::string error;
    auto filename = string_arg(args, "window_screenshot", "filename", error);
    if (!filename) return InvokeResult::error(error);
    // capture_ stays unset until the app's setup callback installs it.
    if (!self.capture_) return InvokeResult::error("window screenshots are not available");
    log::debug("window screenshot " + *filename + " requested");
    // The callback may run after this handler returns, so it keeps a pointer to out_ and copies of
    // tap_ and the filename rather than references to args.
    self.capture_([out = &self.out_, tap = self.tap_, filename = *filename](std::string png, std::string failure) {
      // An empty png means failure: only the log records it, and no line reaches stdout.
      if (png.empty()) {
        log::error("window screenshot " + filename + " failed: " + (failure.empty() ? "no image" : failure));
        return;
      }
      Json data = Json::object();
      // The image travels as a data URL inside the JSON line.
      data["base64"] = "data:image/png;base64," + base64_encode(png);
      data["chartId"] = "window";
      data["filename"] = filename;
      std::string line = R"({"action":"screenshot","data":)";
      append_json_form(line, data);
      line += '}';
      out->write_line(line);
      if (tap) tap(line);
    });
    return InvokeResult::value("null");
  }

  // The page receives the request as a string.
  static InvokeResult get_chart_state(NativeCommands&, const Json&) {
    std::string answer;
    // Quoted by append_json_string so the answer is a JSON string value.
    append_json_string(answer, kChartStateRequest);
    return InvokeResult::value(answer);
  }

  // load_drawings {"instrument"}: the saved drawings and alerts of the instrument, or null.
  static InvokeResult load_drawings(NativeCommands& self, const Json& args) {
    std::string error;
    auto instrument = string_arg(args, "load_drawings", "instrument", error);
    if (!instrument) return InvokeResult::error(error);
    // With no drawing store the answer is null, the same as for an instrument with nothing saved.
    if (!self.drawings_) return InvokeResult::value("null");
    auto content = self.drawings_->load(*instrument);
    return InvokeResult::value(content ? to_json_form(*content) : "null");
  }

  // save_drawings {"instrument", "content": {...}}: written over the instrument's file.
  static InvokeResult save_drawings(NativeCommands& self, const Json& args) {
    constexpr std::string_view name = "save_drawings";
    std::string error;
    auto instrument = string_arg(args, name, "instrument", error);
    if (!instrument) return InvokeResult::error(error);
    auto content = args.find("content");
    if (content == args.end()) return InvokeResult::error(missing_key(name, "content"));
    // Content must be an object within the depth limit; either fault gives the same message.
    if (!content->is_object() || json_depth(*content) > kMaxJsonDepth) {
      return InvokeResult::error("invalid args `content` for command `save_drawings`: expected an object");
    }
    // Without a store the save answers null and nothing is written.
    if (!self.drawings_) return InvokeResult::value("null");
    if (!self.drawings_->save(*instrument, *content, error)) {
      log::warn("the drawings of " + *instrument + " were not saved: " + error);
      return InvokeResult::error(error);
    }
    return InvokeResult::value("null");
  }

  using Handler = InvokeResult (*)(NativeCommands&, const Json&);
  struct Entry {
    std::string_view name;
    Handler run;
  };

  // Every native command, once.
  static constexpr Entry kTable[] = {
      {"frontend_ready", frontend_ready},
      {"emit_to_backend", emit_to_backend},
      {"page_log", page_log},
      {"set_timezone", set_timezone},
      {"window_screenshot", window_screenshot},
      {"get_chart_state", get_chart_state},
      {"load_drawings", load_drawings},
      {"save_drawings", save_drawings},
  };
};

// Whether no two entries of a command table share a name.
template <typename Entry, std::size_t N>
constexpr bool names_unique(const Entry (&table)[N]) {
  // A quadratic pair check, run at compile time by the static_assert in invoke.
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (table[i].name == table[j].name) return false;
  return true;
}

std::optional<InvokeResult> NativeCommands::invoke(std::string_view name, std::string_view args_json) {
  static_assert(names_unique(Handlers::kTable), "a native command is listed twice");
  const auto* entry = std::find_if(std::begin(Handlers::kTable), std::end(Handlers::kTable),
                                   [name](const Handlers::Entry& e) { return e.name == name; });
  // nullopt means no native command has this name, unlike an error result, which answers a known
  // command.
  if (entry == std::end(Handlers::kTable)) return std::nullopt;
  // Parsed without exceptions: bad JSON yields a discarded value instead.
  Json args = Json::parse(args_json, nullptr, false);
  if (args.is_discarded()) {
    return InvokeResult::error("invalid args for command `" + std::string(name) + "`: not JSON");
  }
  return entry->run(*this, args);
}

}  // namespace velmora

// The desktop shell: one undecorated window with a web view that shows the embedded page, the bridge
// the page knows as `__HOST__`, a table of commands the page may invoke, events to the page, and the
// GTK event loop. This header is plain C++; only the shell's own files (app-impl.h lists them) include
// GTK and WebKit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/page-link.h"  // InvokeResult, CommandHandler

namespace velmora::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = true;
  bool decorated = true;
  bool transparent = false;
  bool resizable = true;
  // 16 by 16 pixels, RGBA, rows top to bottom (1024 bytes); empty for none.
  std::span<const std::uint8_t> icon_rgba;
  std::string start_page = "index.html";
};

struct Response {
  std::string body;
  std::string content_type;
  int status = 200;  // HTTP status the page sees: 404 for a path that is no resource
};

// The answer to an invocation and the command table's type are the core's (host/page-link.h).
using velmora::CommandHandler;
using velmora::InvokeResult;

// Serves a request for a page resource (the path as requested, query included).
using AssetHandler = std::function<Response(std::string_view path)>;

// Records of GLib, GTK and WebKit (level as the host's logger counts them: 0 error .. 3 debug).
using LogHandler = std::function<void(int level, std::string_view domain, std::string_view message)>;

struct AppConfig {
  std::string scheme = "app";  // the custom URI scheme the page is served from
  WindowConfig window;
  AssetHandler assets;
  CommandHandler commands;
  // Main thread: the page's web process ended ("crashed", "exceeded_memory_limit" or
  // "terminated_by_api"). Return true to load the start page again in a new web process.
  std::function<bool(std::string_view reason)> web_process_gone;
  // Main thread: the web view started loading a page (the first one included).
  std::function<void()> page_load_started;
};

class App {
 public:
  // Routes GLib's log records to `handler` from now on. Call before anything else of the shell.
  static void route_logs(LogHandler handler);

  // Connects to the display. Returns false with `error` set when there is none.
  static bool init(std::string& error);

  explicit App(AppConfig config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates the window and loads the start page, calls `setup` once, then runs the event loop until the
  // window is closed (by the page, by the system, or by SIGTERM/SIGINT). Returns the exit code.
  int run(const std::function<void(App&)>& setup);

  // Main thread: ends the event loop; run() then returns `exit_code`.
  void quit(int exit_code);

  // Runs a task on the main thread; callable from any thread.
  void post(std::function<void()> task);

  // Main thread: captures what the web view shows now (the whole page, as painted) and calls `done` on
  // the main thread with the PNG file's bytes, or with empty bytes and the reason.
  void snapshot(std::function<void(std::string png, std::string error)> done);

  // Main thread: emits `event` to the page once per payload (each a JSON text), in order, and calls
  // `done` once the page has handled them all (or the page is gone).
  void emit(std::string_view event, std::vector<std::string> payloads, std::function<void()> done = {});

  // Main thread: the same with payloads of plain text (input lines): the page's listeners receive each
  // as a string.
  void emit_lines(std::string_view event, std::vector<std::string> lines, std::function<void()> done = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::shell

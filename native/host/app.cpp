/*
 * Starts the native host: takes over stdout, sets up logging and panic reporting, builds the
 * window and asset context on a thread with a large stack, then initialises the shell and runs its
 * loop. Page resource requests go to serve_asset, which resolves and expands embedded files; page
 * commands go to one static NativeCommands. Once the loop is up, the setup callback wires window
 * capture into the commands and starts a detached thread that reads standard input through a
 * LinePump. The pump's tasks are posted to the app's loop, and its payloads reach the page as
 * "command" events. If start does not return a code, run answers 101.
 */
#include "app.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include "assets.h"
#include "commands.h"
#include "input-reader.h"
#include "line-pump.h"
#include "logger.h"
#include "panic.h"
#include "shell/shell.h"
#include "stdout-writer.h"
#include "window-icon.h"  // kWindowIcon: 16 x 16 RGBA, generated from icons/velmora-16.rgba

namespace velmora {

namespace {

// 8 << 20 bytes is 8 MiB, the stack size asked for the context-building thread.
constexpr std::size_t kContextStack = 8 << 20;
constexpr char kCommandEvent[] = "command";
// Sent to the page once standard input has ended: the controlling program has gone.
constexpr char kInputClosedEvent[] = "input_closed";
constexpr char kInputClosedMessage[] =
    "standard input closed: the controlling program has gone; the window stays open until it is closed";

struct AppContext {
  shell::WindowConfig window;
  AssetTable assets = AssetTable::embedded();
};

AppContext build_context() {
  AppContext context;
  shell::WindowConfig& w = context.window;
  w.label = "main";
  w.title = "Velmora";
  w.width = 1400;
  w.height = 900;
  w.min_width = 800;
  w.min_height = 500;
  w.centered = true;
  w.decorated = false;
  w.transparent = true;
  w.resizable = true;
  w.icon_rgba = kWindowIcon;
  w.start_page = "index.html";
  // The start page is index.html, so without it the window could show nothing and startup stops
  // here.
  if (!context.assets.find("index.html")) panic("the embedded page has no index.html");
  return context;
}

// Builds the context on a thread with an 8 MiB stack and waits for it. nullopt when building failed
// (already reported).
std::optional<AppContext> build_context_on_large_stack() {
  // Job outlives the thread: the thread writes into it, and the caller reads it only after
  // pthread_join, so no lock is needed.
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  int failed = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        // If building fails inside run_guarded, job->context is never assigned and the caller gets
        // nullopt.
        run_guarded([&] { job->context = build_context(); });
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // The attributes are destroyed before the check; under POSIX that does not affect a thread
  // already created from them.
  if (failed) panic("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

shell::Response serve_asset(const AssetTable& assets, std::string_view path) {
  AssetMatch match = assets.resolve(path);
  // Each fallback step resolve took (for example "docs" tried as "docs.html") is logged at debug
  // level, even when one of them succeeds.
  for (const auto& step : match.fallbacks) log::debug(step);
  if (!match.asset) {
    log::warn("page resource `" + std::string(path) + "` not found (404)");
    return {"Not Found", "text/plain", 404};
  }
  auto content = expand(*match.asset);
  if (!content) {
    log::error("the embedded asset " + std::string(match.asset->path) + " is corrupt");
    return {"Internal Server Error", "text/plain", 500};
  }
  return {std::move(*content), std::string(content_type_of(match.asset->path))};
}

// Test pages built into their own hosts send action names of their own (set by the build).
std::vector<std::string> extra_outbound_actions() {
#ifdef VELMORA_EXTRA_OUTBOUND_ACTIONS
  std::vector<std::string> names;
  std::string_view list = VELMORA_EXTRA_OUTBOUND_ACTIONS;
  // Splits the build-set list on commas: "a,b" gives {"a","b"}. A trailing comma adds no empty
  // name, because the last remove_prefix then empties the list.
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    names.emplace_back(list.substr(0, comma));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return names;
#else
  return {};
#endif
}

// The pump is never deleted, since the detached reader thread keeps using it until the process
// ends. Its first callback posts tasks onto the app's loop; its second emits payloads as "command"
// events, with done to run after.
void start_input_reader(shell::App& app) {
  auto* pump = new LinePump(  // lives as long as the process
      [&app](LinePump::Task task) { app.post(std::move(task)); },
      [&app](std::vector<std::string> payloads, LinePump::Task done) {
        app.emit(kCommandEvent, std::move(payloads), std::move(done));
      });
  std::thread reader([pump, &app] {
    run_guarded([pump, &app] {
      // read_input blocks on file descriptor 0 until standard input ends; only then does the code
      // below run.
      read_input(0, ReadyFlag::process(), StdoutWriter::process(), *pump);
      // The window stays; it says the feed is gone, and so does the log.
      log::warn(kInputClosedMessage);
      // The emit is posted to the app's loop rather than made from this reader thread, the same
      // road the pump's tasks take.
      app.post([&app] { app.emit(kInputClosedEvent, {"{}"}); });
    });
  });
  // The name stays within the 15 characters Linux allows a thread name.
  pthread_setname_np(reader.native_handle(), "stdin-reader");
  reader.detach();
}

int start() {
  // stdout is taken over and logging installed before anything else runs, so a failure while
  // building the context is already reported through them.
  take_over_stdout();
  std::signal(SIGPIPE, SIG_IGN);  // a closed stdout must not end the process
  log::install(&log::wire_logger());
  shell::App::route_logs([](int level, std::string_view domain, std::string_view message) {
    log::record(static_cast<log::Level>(level), domain, message);
  });
  install_panic_report();

  std::optional<AppContext> context = build_context_on_large_stack();
  if (!context) {
    std::fputs("error while building the application context\n", stderr);
    // 101 is also what run answers when start itself does not return.
    return 101;
  }

  std::string error;
  if (!shell::App::init(error)) {
    panic("error while running application: " + error +
          " (Velmora needs a display: set DISPLAY to an X server's, or run it under a virtual one with "
          "xvfb-run -a velmora)");
  }

  // It is static so the captureless command lambda and the setup callback can reach it without
  // capturing. It is built only after the display check has passed.
  static NativeCommands commands(ReadyFlag::process(), StdoutWriter::process(), extra_outbound_actions());
  shell::AppConfig config;
  config.scheme = "velmora";
  config.window = context->window;
  // The lambda keeps its own copy of the AssetTable, a span over the embedded assets, so it does
  // not depend on context after this function.
  config.assets = [assets = context->assets](std::string_view path) { return serve_asset(assets, path); };
  config.commands = [](std::string_view name, std::string_view args) { return commands.invoke(name, args); };

  shell::App app(std::move(config));
  return app.run([](shell::App& app) {
    log::debug("Setup started");
    // Capture needs the running App, so it is wired here; until then window_screenshot answers
    // that screenshots are not available.
    commands.set_window_capture([&app](NativeCommands::CaptureDone done) { app.snapshot(std::move(done)); });
    try {
      start_input_reader(app);
    } catch (const std::exception& e) {
      panic(std::string("Failed to setup app: ") + e.what());
    }
  });
}

}  // namespace

int run() {
  int code = 101;
  // code keeps 101 unless start returns inside the guard.
  run_guarded([&] { code = start(); });
  return code;
}

}  // namespace velmora

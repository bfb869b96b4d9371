#include "app.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include "assets.h"
#include "bulk.h"
#include "commands.h"
#include "drawing-store.h"
#include "framing.h"
#include "input-reader.h"
#include "json-form.h"
#include "line-pump.h"
#include "logger.h"
#include "page-recovery.h"
#include "panic.h"
#include "recording.h"
#include "shell/shell.h"
#include "signals.h"
#include "stdout-writer.h"
#include "window-icon.h"  // kWindowIcon: 16 x 16 RGBA, generated from icons/velmora-16.rgba

namespace velmora {

namespace {

constexpr std::size_t kContextStack = 8 << 20;
constexpr char kCommandEvent[] = "command";
// A bulk line (bulk.h): columns in base64 and the command's other fields.
constexpr char kBulkEvent[] = "bulk";
// Sent to the page once standard input has ended: the controlling program has gone.
constexpr char kInputClosedEvent[] = "input_closed";
constexpr char kInputClosedMessage[] =
    "standard input closed: the controlling program has gone; the window stays open until it is closed";
// The exit code when the page's web process keeps ending (see CrashLoop).
constexpr int kCrashLoopExit = 102;

// The page as the host sees it (main thread only): whether it listens, what waits for it, and how
// often its web process has ended.
struct PageState {
  shell::App* app = nullptr;
  std::unique_ptr<DeliveryGate> gate;
  CrashLoop crashes;
  // Why the listening page went away; set until the next page listens, which is then announced.
  std::optional<std::string> reload_reason;
  unsigned reloads = 0;
  std::size_t lost_reported = 0;
  // A read-only viewer (`attach --read-only`): the page shows its trading controls disabled.
  bool read_only = false;
};

// Set when an attached window's page was loaded anew (it starts empty): the follower takes the
// picture again from the session's newest snapshot.
std::atomic<bool> feed_resync_wanted{false};

PageState& page() {
  static PageState state;
  return state;
}

void report_lost_lines() {
  PageState& p = page();
  if (p.gate->lost_lines() == p.lost_reported) return;
  log::error(std::to_string(p.gate->lost_lines() - p.lost_reported) +
             " input lines were on their way to the page when it went away and are lost (a batch too "
             "large to keep twice)");
  p.lost_reported = p.gate->lost_lines();
}

// `frontend_ready`: the page listens. After a reload the controlling process is told first, then the
// lines held meanwhile go to the new page in order.
void on_page_listening() {
  PageState& p = page();
  if (!p.gate || p.gate->listening()) return;
  if (p.reload_reason) {
    ++p.reloads;
    std::string line = R"({"action":"page_reloaded","data":{"reason":)";
    append_json_string(line, *p.reload_reason);
    line += R"(,"reloads":)" + std::to_string(p.reloads) + "}}";
    StdoutWriter::process().write_line(line);
    p.reload_reason.reset();
    feed_resync_wanted = true;  // an attached window's empty page takes the snapshot again
  }
  p.gate->page_listening();
}

void on_page_load_started() {
  PageState& p = page();
  if (!p.gate) return;
  if (p.gate->listening() && !p.reload_reason) p.reload_reason = "reloaded";
  p.gate->page_gone();
  report_lost_lines();
}

// The web process ended: reload in a new one, unless it keeps ending.
bool on_web_process_gone(std::string_view reason) {
  PageState& p = page();
  log::error("the page's web process ended (" + std::string(reason) +
             "); the page is loaded again in a new web process");
  if (p.crashes.record(CrashLoop::Clock::now())) {
    std::string message =
        "the page's web process ended 3 times within a minute (last: " + std::string(reason) + "); Velmora gives up";
    log::error(message);
    report_panic(message, std::source_location::current());
    p.app->quit(kCrashLoopExit);
    return false;
  }
  if (p.gate) {
    p.gate->page_gone();
    report_lost_lines();
  }
  p.reload_reason = std::string(reason);
  return true;
}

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
  if (!context.assets.find("index.html")) panic("the embedded page has no index.html");
  return context;
}

// Builds the context on a thread of its own and waits for it. nullopt when building failed (already
// reported). Its own thread, because panic() ends the thread it runs on: a failed build (an embedded
// page without index.html) then ends this thread, not the program's main thread, and start() reports
// it with exit code 101. The stack is set to 8 MiB, the main thread's usual size, because a new
// thread's default is whatever `ulimit -s` says at launch (glibc; other C libraries take far less):
// building the context must not run out of stack only because the caller lowered that limit.
std::optional<AppContext> build_context_on_large_stack() {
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
        run_guarded([&] { job->context = build_context(); });
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (failed) panic("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

shell::Response serve_asset(const AssetTable& assets, std::string_view path) {
  AssetMatch match = assets.resolve(path);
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

// The notice line shown in the window for a change of the feed's link or of the replay.
std::string notification_line(std::string_view message, std::string_view type) {
  std::string line = R"({"action":"show_notification","data":{"duration":6000,"message":)";
  append_json_string(line, message);
  line += R"(,"type":)";
  append_json_string(line, type);
  line += "}}";
  return line;
}

// A notice about the feed's link: one card, updated in place as the link's state changes; a trouble
// stays shown until the next change (10 minutes at most), a recovery for 6 s.
std::string link_notification_line(std::string_view message, bool trouble) {
  std::string line = R"({"action":"show_notification","data":{"duration":)";
  line += trouble ? "600000" : "6000";
  line += R"(,"id":"redis-link","message":)";
  append_json_string(line, message);
  line += trouble ? R"(,"type":"warning"}})" : R"(,"type":"success"}})";
  return line;
}

// The terminal's settings before a replay took its keys, restored when the program ends.
std::optional<termios> saved_terminal;

void restore_terminal() {
  if (saved_terminal) tcsetattr(0, TCSANOW, &*saved_terminal);
}

// A feed line as standard input would take it: framed the same way, an over-long one refused.
void push_feed_line(LinePump& pump, std::string raw) {
  if (raw.size() > kMaxLineBytes) {
    log::error("a feed line was refused: it has " + std::to_string(raw.size()) +
               " bytes, more than the largest line accepted (" + std::to_string(kMaxLineBytes) + " bytes)");
    return;
  }
  if (auto refusal = refusal_of(raw)) {
    log::error("a feed line was refused: " + *refusal);
    return;
  }
  if (auto text = frame_line(std::move(raw))) pump.push(std::move(*text));
}

// Whether `line` is a set_timezone command (only short lines are looked at: that command is).
bool is_set_timezone(const std::string& line) {
  if (line.size() > 4096 || line.find("set_timezone") == std::string::npos) return false;
  Json value = Json::parse(line, nullptr, false);
  if (!value.is_object()) return false;
  auto action = value.find("action");
  return action != value.end() && action->is_string() && *action == "set_timezone";
}

std::string timezone_line(const std::string& zone) {
  std::string line = R"({"action":"set_timezone","data":{"timezone":)";
  append_json_string(line, zone);
  return line + "}}";
}

// The feed's lines to the pump; with --timezone, the feed's own zone gives way to the one chosen.
std::function<void(std::string)> feed_to(LinePump& pump, const RunOptions& options) {
  if (!options.timezone.empty()) pump.push_own(timezone_line(options.timezone));
  return [&pump, &options](std::string line) {
    if (!options.timezone.empty() && is_set_timezone(line)) line = timezone_line(options.timezone);
    push_feed_line(pump, std::move(line));
  };
}

void start_feed(const RunOptions& options, LinePump& pump, NativeCommands& commands) {
  if (!options.command_line_warning.empty()) log::warn(options.command_line_warning);
  if (options.mode == RunOptions::Mode::Attach) {
    auto* outbox = new Outbox(*options.url, options.link, options.viewer);  // lives as long as the process
    outbox->send("request", "snapshot");
    commands.set_outbound_tap([outbox](const std::string& line) { outbox->send_line(line); });
    if (options.read_only) {
      commands.set_outbound_filter([&pump](std::string_view action) -> std::optional<std::string> {
        if (action != "trade" && action != "close_position") return std::nullopt;
        std::string message = "read-only viewer: the action `" + std::string(action) + "` was not sent";
        // The main thread asks; the pump may make its pusher wait for the main thread.
        std::thread([&pump, line = notification_line(message, "warning")]() mutable {
          pump.push_own(std::move(line));
        }).detach();
        return message;
      });
    }
    std::thread follower([&options, &pump] {
      run_guarded([&] {
        static const std::atomic<bool> never{false};
        FeedHooks hooks;
        hooks.line = feed_to(pump, options);
        hooks.notice = [&pump](bool trouble, std::string message) {
          if (trouble) log::warn(message);
          else log::info(message);
          pump.push_own(link_notification_line(message, trouble));
        };
        hooks.resync_wanted = [] { return feed_resync_wanted.exchange(false); };
        follow_stream(*options.url, options.link, options.start, hooks, never);
      });
    });
    pthread_setname_np(follower.native_handle(), "redis-follower");
    follower.detach();
    return;
  }
  if (options.mode != RunOptions::Mode::Replay) return;
  static ReplayControl control;
  if (isatty(0)) {
    std::thread keys([&pump] {
      termios raw;
      if (tcgetattr(0, &raw) == 0) {
        saved_terminal = raw;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
      }
      char c;
      while (::read(0, &c, 1) == 1) {
        std::string said = control.key(c);
        if (said.empty()) continue;
        log::info(said);
        if (c != 'n') pump.push_own(notification_line(said, "info"));
      }
    });
    keys.detach();
  }
  std::thread player([&options, &pump] {
    run_guarded([&] {
      std::string error;
      ReplaySource source = options.url ? stream_source(*options.url, options.link, error)
                                        // A recorded line is the line as a JSON string: twice the line's bytes at most
                                        // unless it holds control characters; longer ones are skipped as they are read.
                                        : recording_source(options.replay_file, error, 2 * kMaxLineBytes + 64);
      if (!source) {
        log::error("nothing to replay: " + error);
        pump.push_own(notification_line("nothing to replay: " + error, "error"));
        return;
      }
      std::size_t count = replay(source, options.replay, control, feed_to(pump, options));
      std::string message = "replay finished: " + std::to_string(count) + " lines";
      log::info(message);
      pump.push_own(notification_line(message, "info"));
    });
  });
  pthread_setname_np(player.native_handle(), "replay");
  player.detach();
}

void start_input_reader(shell::App& app, const RunOptions& options, NativeCommands& commands) {
  page().gate = std::make_unique<DeliveryGate>([&app](std::vector<std::string> payloads, DeliveryGate::Task done) {
    // A bulk line travels alone, on an event of its own: no input line can pass for one.
    const bool bulk = payloads.size() == 1 && is_bulk_line(payloads[0]);
    app.emit_lines(bulk ? kBulkEvent : kCommandEvent, std::move(payloads), [&app, done = std::move(done)] {
      // Taken as delivered only after the event loop has handled what is pending: a web process that
      // ended under the batch is noticed first, and the batch is then kept for the next page.
      app.post(done);
    });
  });
  auto* pump = new LinePump(  // lives as long as the process
      [&app](LinePump::Task task) { app.post(std::move(task)); },
      [](std::vector<std::string> payloads, LinePump::Task done) {
        page().gate->deliver(std::move(payloads), std::move(done));
      });
  // Long series data goes to the page as columns (bulk.h), not as text for its script engine.
  pump->set_convert([](const std::string& line) -> std::optional<std::string> {
    auto bulk = take_apart_bulk(line);
    if (!bulk) return std::nullopt;
    return bulk_line(*bulk);
  });
  if (!options.record.empty()) {
    std::string error;
    Recorder* recorder = Recorder::open(options.record, error);  // lives as long as the process
    if (!recorder) panic(error);
    pump->set_tap([recorder](const std::string& line) { recorder->record(line); });
  }
  start_feed(options, *pump, commands);
  if (options.mode == RunOptions::Mode::Replay && isatty(0)) {
    // The terminal gives the replay's keys; the readiness line is written all the same.
    std::thread ready([] {
      ReadyFlag::process().wait_for(ReadinessTiming{}.limit);
      StdoutWriter::process().write_line(kReadyLine);
    });
    ready.detach();
    return;
  }
  std::thread reader([pump, &app, &options] {
    run_guarded([pump, &app, &options] {
      read_input(0, ReadyFlag::process(), StdoutWriter::process(), *pump);
      if (options.mode != RunOptions::Mode::Wire) {
        // An attached or replaying window is fed from elsewhere: its standard input may well be closed.
        log::debug("standard input ended; the window goes on with its feed");
        return;
      }
      // The window stays; it says the feed is gone, and so does the log.
      log::warn(kInputClosedMessage);
      app.post([&app] { app.emit(kInputClosedEvent, {"{}"}); });
    });
  });
  pthread_setname_np(reader.native_handle(), "stdin-reader");
  reader.detach();
}

int start(const RunOptions& options) {
  hold_closing_signals();  // until the event loop handles them (App::init)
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
    return 101;
  }

  std::string error;
  if (!shell::App::init(error)) {
    panic("error while running application: " + error +
          " (Velmora needs a display: set DISPLAY to an X server's, or run it under a virtual one with "
          "xvfb-run -a velmora)");
  }
  release_closing_signals();

  page().read_only = options.mode == RunOptions::Mode::Attach && options.read_only;
  static NativeCommands commands(ReadyFlag::process(), StdoutWriter::process(), extra_outbound_actions());
  static const DrawingStore drawing_store(options.saved_drawings ? DrawingStore::default_dir()
                                                                 : std::filesystem::path());
  commands.set_drawing_store(&drawing_store);
  shell::AppConfig config;
  config.scheme = "velmora";
  config.window = context->window;
  config.assets = [assets = context->assets](std::string_view path) { return serve_asset(assets, path); };
  config.commands = [](std::string_view name, std::string_view args) {
    auto result = commands.invoke(name, args);
    if (name == "frontend_ready" && result && result->ok) {
      // A page loaded again learns why: the lines it gets first were meant for the page before it.
      if (page().reload_reason || page().read_only) {
        result->text = "{";
        if (page().reload_reason) {
          result->text += R"("reloaded":)";
          append_json_string(result->text, *page().reload_reason);
        }
        if (page().read_only) result->text += page().reload_reason ? R"(,"readOnly":true)" : R"("readOnly":true)";
        result->text += '}';
      }
      on_page_listening();
    }
    return result;
  };
  config.web_process_gone = on_web_process_gone;
  config.page_load_started = on_page_load_started;

  shell::App app(std::move(config));
  page().app = &app;
  return app.run([&options](shell::App& app) {
    install_signal_policy();
    log::debug("Setup started");
    commands.set_window_capture([&app](NativeCommands::CaptureDone done) { app.snapshot(std::move(done)); });
    try {
      start_input_reader(app, options, commands);
    } catch (const std::exception& e) {
      panic(std::string("Failed to setup app: ") + e.what());
    }
  });
}

}  // namespace

int run(const RunOptions& options) {
  int code = 101;
  run_guarded([&] { code = start(options); });
  restore_terminal();
  return code;
}

}  // namespace velmora

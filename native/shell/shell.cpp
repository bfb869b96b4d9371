// The shell's process-wide parts: GLib's log records, the display, the closing signals and the event
// loop. The shell's other concerns each have a file of their own (app-impl.h lists them).
#include <glib-unix.h>

#include <csignal>
#include <memory>

#include "app-impl.h"
#include "dmabuf.h"
#include "host/logger.h"  // kHostTarget

namespace velmora::shell {

namespace {

LogHandler& log_handler() {
  static LogHandler handler;
  return handler;
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  std::string_view message, domain = "glib";
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length < 0 && fields[i].value == nullptr) continue;
    std::string_view value = fields[i].length < 0
                                 ? std::string_view(static_cast<const char*>(fields[i].value))
                                 : std::string_view(static_cast<const char*>(fields[i].value), fields[i].length);
    if (key == "MESSAGE") message = value;
    else if (key == "GLIB_DOMAIN") domain = value;
  }
  int ours = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? 0
             : (level & G_LOG_LEVEL_WARNING)                      ? 1
             : (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) ? 2
                                                                  : 3;
  if (log_handler()) log_handler()(ours, domain, message);
  return G_LOG_WRITER_HANDLED;
}

// Every frame that takes a tick, the chart library rebuilds what it draws from every bar it holds:
// with four busy charts that is short-lived garbage at well over 100 MB/s. The script engine's
// generational collector keeps whatever of it a young collection finds still in use, and that piles up
// between its full collections while the allocator holds on to the pages: the web process grew by
// ~13 MiB a minute for as long as a stream lasted. Collecting the whole heap each time keeps it flat for
// ~3 % more CPU. The web process inherits the variable; a value the user set wins.
void tune_script_collector() { g_setenv("JSC_useGenerationalGC", "0", FALSE); }

}  // namespace

GtkWidget*& main_window() {
  static GtkWidget* window = nullptr;
  return window;
}

bool& close_requested() {
  static bool requested = false;
  return requested;
}

void report(int level, const std::string& message) {
  if (log_handler()) log_handler()(level, log::kHostTarget, message);
}

void App::route_logs(LogHandler handler) {
  log_handler() = std::move(handler);
  g_log_set_writer_func(write_log, nullptr, nullptr);
}

bool App::init(std::string& error) {
  choose_renderer_before_display();
  tune_script_collector();
  GError* failure = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &failure)) {
    error = failure ? failure->message : "cannot open the display";
    if (failure) g_error_free(failure);
    return false;
  }
  choose_renderer_for_display();
  // SIGTERM, SIGINT and SIGHUP close the window as the system's close would. A signal during the rest
  // of start-up closes the window as soon as it exists.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          if (main_window()) gtk_window_close(GTK_WINDOW(main_window()));
          else close_requested() = true;
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
  return true;
}

App::App(AppConfig config) : impl_(std::make_unique<Impl>()) { impl_->config = std::move(config); }

App::~App() = default;

int App::run(const std::function<void(App&)>& setup) {
  impl_->create_window();
  setup(*this);
  gtk_main();
  main_window() = nullptr;
  return impl_->exit_code;
}

void App::quit(int exit_code) {
  impl_->exit_code = exit_code;
  // From the event loop, not here: quit may be called from inside a signal of the view (its web
  // process ended), and destroying the view while it emits that signal crashes.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        GtkWidget* window = impl->window;
        impl->window = nullptr;
        impl->view = nullptr;
        main_window() = nullptr;
        if (window) gtk_widget_destroy(window);  // its destroy handler ends the loop
        else gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

void App::post(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace velmora::shell

#include "shell.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

#include "bridge-script.h"  // kBridgeScript, generated from bridge.js
#include "host/json-string.h"

namespace velmora::shell {

namespace {

// The bridge's script-message channel (window.webkit.messageHandlers.velmora).
constexpr char kChannel[] = "velmora";
constexpr char kResizedEvent[] = "window:resized";
// The shell's own records (refusals) carry the host's target.
constexpr char kShellTarget[] = "plexari_lib";
// Payloads from this size on travel to the page in pieces, as function arguments, rather than in a script.
constexpr std::size_t kLargePayload = kLargeLine;

// The window SIGTERM and SIGINT close; null until it exists.
GtkWidget*& main_window() {
  static GtkWidget* window = nullptr;
  return window;
}

// The data of the handler that opens the inspector once (its address identifies the handler).
int inspector_shown = 0;

// Set by a signal that arrived before the window existed.
bool close_requested = false;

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

bool has_render_node() {
  g_autoptr(GDir) dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      g_autofree char* path = g_build_filename("/dev/dri", name, nullptr);
      if (g_access(path, R_OK | W_OK) == 0) return true;
    }
  }
  return false;
}

// NVIDIA's proprietary driver is loaded (not nouveau).
bool has_nvidia_proprietary_driver() {
  return g_file_test("/sys/module/nvidia", G_FILE_TEST_IS_DIR) ||
         g_file_test("/proc/driver/nvidia/version", G_FILE_TEST_EXISTS);
}

// Appends `text` as a JSON string literal (the core's escaper).
void append_quoted(std::string& out, std::string_view text) { append_json_string(out, text); }

// 128 random bits as hex: the key only the bridge in the page's top frame holds.
std::string random_key() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 0xF];
  }
  return key;
}

void report(int level, const std::string& message) {
  if (log_handler()) log_handler()(level, kShellTarget, message);
}

}  // namespace

struct App::Impl {
  AppConfig config;
  GtkWidget* window = nullptr;    // owned by GTK's toplevel list
  WebKitWebView* view = nullptr;  // owned by the window
  int last_width = -1;
  int last_height = -1;
  int exit_code = 0;

  // Messages carry it; the bridge is handed it when it is injected into the top frame of our origin.
  std::string key = random_key();
  // Numbers the large lines sent in pieces, so that the page joins only pieces of one line.
  std::uint64_t line_serial = 0;

  std::string origin() const { return config.scheme + "://localhost"; }
  std::string start_uri() const { return origin() + "/" + config.window.start_page; }

  // Whether `uri` is a resource of the page's own origin (scheme, host and the path's slash).
  bool is_own(std::string_view uri) const {
    std::string prefix = origin() + "/";
    return uri.substr(0, prefix.size()) == prefix;
  }

  // The bridge script, called with the key, the origin it may serve and whether it counts frames.
  std::string bridge_source() const {
    std::string source = kBridgeScript;
    source += "(";
    append_quoted(source, key);
    source += ",";
    append_quoted(source, origin());
    const char* frame_stats = g_getenv("VELMORA_FRAME_STATS");
    source += frame_stats != nullptr && std::string_view(frame_stats) == "1" ? ",true);" : ",false);";
    return source;
  }

  // Commands of the shell itself (the window handle), then the application's table.
  InvokeResult invoke(std::string_view name, std::string_view args) {
    GtkWindow* w = GTK_WINDOW(window);
    if (name == "window.minimize") {
      gtk_window_iconify(w);
    } else if (name == "window.toggle_maximize") {
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
      else gtk_window_maximize(w);
    } else if (name == "window.close") {
      gtk_window_close(w);
    } else if (name == "window.is_maximized") {
      return InvokeResult::value(gtk_window_is_maximized(w) ? "true" : "false");
    } else if (name == "window.start_dragging") {
      start_dragging();
    } else if (auto result = config.commands ? config.commands(name, args) : std::nullopt) {
      return *result;
    } else {
      return InvokeResult::error("command " + std::string(name) + " not found");
    }
    return InvokeResult::value("null");
  }

  void start_dragging() {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    InvokeResult result = InvokeResult::error("invalid invocation");
    if (!impl->is_from_page(message)) {
      // Script messages say nothing of their frame: anything without the bridge's key (another
      // frame, a foreign page) or sent while the view shows something else is refused.
      const char* uri = webkit_web_view_get_uri(impl->view);
      report(1,
             std::string("refused a script message from outside the page (view at ") + (uri ? uri : "nothing") + ")");
      result = InvokeResult::error("refused: not the page");
    } else if (jsc_value_is_object(message)) {
      g_autoptr(JSCValue) cmd = jsc_value_object_get_property(message, "cmd");
      g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
      if (jsc_value_is_string(cmd) && jsc_value_is_string(args)) {
        g_autofree char* name = jsc_value_to_string(cmd);
        g_autofree char* args_json = jsc_value_to_string(args);
        result = impl->invoke(name, args_json);
      }
    }
    std::string envelope = result.ok ? R"({"ok":true,"value":)" + result.text + "}" : R"({"ok":false,"error":)";
    if (!result.ok) {
      append_quoted(envelope, result.text);
      envelope += '}';
    }
    g_autoptr(JSCValue) answer = jsc_value_new_string(jsc_value_get_context(message), envelope.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    return TRUE;
  }

  bool is_from_page(JSCValue* message) const {
    if (!jsc_value_is_object(message)) return false;
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_own(uri)) return false;
    g_autoptr(JSCValue) given = jsc_value_object_get_property(message, "key");
    if (!jsc_value_is_string(given)) return false;
    g_autofree char* text = jsc_value_to_string(given);
    return text && key == text;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Only the page's own host serves resources; velmora://elsewhere/ is no page.
    auto* response = new Response(uri && impl->is_own(uri) ? impl->config.assets(path ? path : "")
                                                           : Response{"Not Found", "text/plain", 404});
    GBytes* bytes = g_bytes_new_with_free_func(
        response->body.data(), response->body.size(), [](gpointer r) { delete static_cast<Response*>(r); }, response);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response->status),
                                          response->status == 200   ? "OK"
                                          : response->status == 404 ? "Not Found"
                                                                    : "Internal Server Error");
    webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_bytes_unref(bytes);
  }

  // The view stays on the page: navigations (links, dropped files and URLs, script) to anything but
  // the page's own origin are refused, as are new windows; responses the view cannot show (downloads)
  // are not taken.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response_decision)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
      report(1, std::string("refused a download of ") + webkit_uri_request_get_uri(request));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && impl->is_own(target)) return FALSE;
    if (target.size() > 200) target = target.substr(0, 200) + "...";
    report(1, (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "refused a new window for "
                                                                     : "refused a navigation to ") +
                  target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded_memory_limit"
                                                                           : "terminated_by_api";
    bool reload = impl->config.web_process_gone ? impl->config.web_process_gone(why) : true;
    if (!reload) return;
    // Loaded from the event loop rather than from inside the view's own notification.
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* impl = static_cast<Impl*>(self);
          if (impl->view) webkit_web_view_load_uri(impl->view, impl->start_uri().c_str());
          return G_SOURCE_REMOVE;
        },
        impl);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (event == WEBKIT_LOAD_STARTED && impl->config.page_load_started) impl->config.page_load_started();
  }

  static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (allocation->width == impl->last_width && allocation->height == impl->last_height) return;
    impl->last_width = allocation->width;
    impl->last_height = allocation->height;
    int scale = gtk_widget_get_scale_factor(widget);
    impl->emit_to_page(kResizedEvent,
                       {"{\"height\":" + std::to_string(allocation->height * scale) +
                        ",\"width\":" + std::to_string(allocation->width * scale) + "}"},
                       nullptr);
  }

  // Calls the page's event dispatcher with `event` and the payloads as one batch: JSON texts, or with
  // `as_text` plain texts that the page receives as strings.
  //
  // Small payloads travel as literals in one script: the cheapest way per line. A single large line
  // travels in pieces as function arguments instead, handed over as it is: no escaping, no script
  // source that the web process keeps (a script with a 100 MB literal stays in its memory for good),
  // and no parse of a literal before the page parses the line itself.
  void emit_to_page(std::string_view event, std::vector<std::string> payloads, std::function<void()>* done,
                    bool as_text = false) {
    if (payloads.size() == 1 && payloads[0].size() >= kLargePayload &&
        (!as_text || payloads[0].find('\0') == std::string::npos)) {
      emit_in_pieces(event, std::move(payloads[0]), done, as_text);
      return;
    }
    // The dispatcher's result is returned: while the page's queue is full it is a promise, which the
    // call awaits, so `done` (and with it the next batch) waits until the page has room.
    std::string script = "return typeof __HOST_EVENT__==='function'?__HOST_EVENT__(";
    append_quoted(script, event);
    std::size_t size = script.size() + 16;
    for (const auto& payload : payloads) size += payload.size() + (as_text ? 3 : 1);
    script.reserve(size);
    script += ",[";
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      if (i > 0) script += ',';
      if (as_text) append_quoted(script, payloads[i]);
      else script += payloads[i];
      payloads[i] = std::string();  // keep at most one extra copy of a long line
    }
    script += "]):undefined";
    webkit_web_view_call_async_javascript_function(
        view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer done) {
          g_autoptr(GError) error = nullptr;
          g_autoptr(JSCValue) value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          finish(done);
        },
        done);
  }

  // A large line on its way to the page in pieces, each a call of its own, a few on their way at a
  // time. `done` is called once, when the last call has come back (or, after a failed one, every call
  // still on its way has).
  struct PieceSender {
    WebKitWebView* view;
    std::string event;
    std::string line;
    bool as_text;
    std::uint64_t serial;
    std::function<void()>* done;
    std::size_t at = 0;
    std::size_t index = 0;
    int in_flight = 0;
    bool failed = false;
  };

  // Pieces of this size are what the web process takes fastest: its transfer of one 100 MB argument
  // costs twice as much as that of the same bytes in pieces, whose buffers it reuses; with three on
  // their way at once it takes a third less again (more ahead gained nothing measurable).
  static constexpr std::size_t kPieceBytes = 2 << 20;
  static constexpr int kPiecesAhead = 3;

  // Hands `payload` (no NUL byte) to the page in pieces of about kPieceBytes, cut between characters;
  // the bridge joins them and dispatches the whole line as one event. Nothing of the line is escaped
  // or parsed on the way, and no script source holds it.
  void emit_in_pieces(std::string_view event, std::string payload, std::function<void()>* done, bool as_text) {
    auto* sender = new PieceSender{view, std::string(event), std::move(payload), as_text, ++line_serial, done};
    send_pieces(sender);
  }

  // Keeps up to kPiecesAhead pieces on their way: the web process takes one while the next is sent.
  static void send_pieces(PieceSender* sender) {
    while (!sender->failed && sender->at < sender->line.size() && sender->in_flight < kPiecesAhead) send_piece(sender);
  }

  static void send_piece(PieceSender* sender) {
    const std::string& line = sender->line;
    std::size_t end = std::min(line.size(), sender->at + kPieceBytes);
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    const bool last = end == line.size();
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(sender->event.c_str()));
    g_variant_builder_add(&builder, "{sv}", "serial", g_variant_new_double(static_cast<double>(sender->serial)));
    g_variant_builder_add(&builder, "{sv}", "index", g_variant_new_double(static_cast<double>(sender->index)));
    g_variant_builder_add(&builder, "{sv}", "piece",
                          g_variant_new_take_string(g_strndup(line.data() + sender->at, end - sender->at)));
    // Numbers, not booleans: WebKit refuses boolean arguments.
    g_variant_builder_add(&builder, "{sv}", "last", g_variant_new_double(last ? 1 : 0));
    g_variant_builder_add(&builder, "{sv}", "json", g_variant_new_double(sender->as_text ? 0 : 1));
    // WebKit does not sink a floating argument, so it would never be freed: hold it ourselves.
    g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
    sender->at = end;
    sender->index++;
    sender->in_flight++;
    static constexpr char body[] =
        "return typeof __HOST_EVENT_PIECE__ === 'function' ? "
        "__HOST_EVENT_PIECE__(event, serial, index, piece, last, json) : undefined;";
    webkit_web_view_call_async_javascript_function(
        sender->view, body, -1, arguments, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* sender = static_cast<PieceSender*>(data);
          g_autoptr(GError) error = nullptr;
          g_autoptr(JSCValue) value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          // A failed call (the page went away) ends the line: the bridge of a new page never joins
          // the rest of it to anything, as it has not seen its first piece.
          sender->in_flight--;
          if (error != nullptr) sender->failed = true;
          send_pieces(sender);
          if (sender->in_flight > 0) return;
          finish(sender->done);
          delete sender;
        },
        sender);
  }

  static void finish(gpointer done) {
    if (auto* callback = static_cast<std::function<void()>*>(done)) {
      (*callback)();
      delete callback;
    }
  }

  void create_window() {
    const WindowConfig& wc = config.window;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, wc.title.c_str());
    gtk_window_set_role(w, wc.label.c_str());
    gtk_window_set_default_size(w, wc.width, wc.height);
    GdkGeometry hints{};
    hints.min_width = wc.min_width;
    hints.min_height = wc.min_height;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(w, wc.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_decorated(w, wc.decorated);
    gtk_window_set_resizable(w, wc.resizable);
    if (wc.transparent) {
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
        gtk_widget_set_visual(window, visual);
      }
      gtk_widget_set_app_paintable(window, TRUE);
    }
    if (wc.icon_rgba.size() == 16 * 16 * 4) {
      g_autoptr(GBytes) pixels = g_bytes_new(wc.icon_rgba.data(), wc.icon_rgba.size());
      g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
      gtk_window_set_icon(w, icon);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), this);

    // An ephemeral context: the page keeps no profile data on disk.
    g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
    const char* languages[] = {"en-GB", nullptr};  // whatever the process locale (LANG=C is no language tag)
    webkit_web_context_set_preferred_languages(context, languages);
    webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), on_scheme_request, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          config.scheme.c_str());

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    const std::string bridge_text = bridge_source();
    g_autoptr(WebKitUserScript) bridge =
        webkit_user_script_new(bridge_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                     G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("VELMORA_INSPECTOR") != nullptr);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, nullptr));
    if (wc.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // No new windows, whatever asks for one.
    g_signal_connect(
        view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, start_uri().c_str());
    // The page blocks the context menu (and with it "Inspect Element"): the inspector opens by itself
    // once the page has loaded, docked in the window.
    if (g_getenv("VELMORA_INSPECTOR")) {
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         webkit_web_inspector_show(webkit_web_view_get_inspector(v));
                         g_signal_handlers_disconnect_matched(v, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                              &inspector_shown);
                       }),
                       &inspector_shown);
    }
    gtk_widget_show_all(window);
    gtk_window_present(w);

    main_window() = window;
    if (close_requested) {
      g_idle_add(
          [](gpointer w) -> gboolean {
            gtk_window_close(GTK_WINDOW(w));
            return G_SOURCE_REMOVE;
          },
          window);
    }
  }
};

void App::route_logs(LogHandler handler) {
  log_handler() = std::move(handler);
  g_log_set_writer_func(write_log, nullptr, nullptr);
}

bool App::init(std::string& error) {
  // WebKit's DMA-BUF renderer needs a DRM render node; without one (Xvfb on a machine without a GPU,
  // containers) the page is never painted. Fall back to the shared-memory renderer then, unless the
  // user chose otherwise.
  if (!has_render_node()) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  GError* failure = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &failure)) {
    error = failure ? failure->message : "cannot open the display";
    if (failure) g_error_free(failure);
    return false;
  }
#ifdef GDK_WINDOWING_X11
  // The DMA-BUF renderer draws a blank window with NVIDIA's proprietary driver under X11. The web view
  // does not exist yet, so the choice still takes effect; a value the user set wins either way.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()) && has_nvidia_proprietary_driver()) {
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }
#endif
  // SIGTERM, SIGINT and SIGHUP close the window as the system's close would. A signal during the rest
  // of start-up closes the window as soon as it exists.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          if (main_window()) gtk_window_close(GTK_WINDOW(main_window()));
          else close_requested = true;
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

void App::snapshot(std::function<void(std::string png, std::string error)> done) {
  using Done = std::function<void(std::string, std::string)>;
  if (!impl_->view) {
    done({}, "the window has no web view");
    return;
  }
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* failure = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &failure);
        if (!surface) {
          std::string reason = failure ? failure->message : "the web view gave no image";
          if (failure) g_error_free(failure);
          (*done)({}, reason);
          return;
        }
        std::string png;
        cairo_status_t status = cairo_surface_write_to_png_stream(
            surface,
            [](void* closure, const unsigned char* bytes, unsigned int length) {
              static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
              return CAIRO_STATUS_SUCCESS;
            },
            &png);
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) (*done)({}, cairo_status_to_string(status));
        else (*done)(std::move(png), {});
      },
      new Done(std::move(done)));
}

void App::emit(std::string_view event, std::vector<std::string> payloads, std::function<void()> done) {
  impl_->emit_to_page(event, std::move(payloads), done ? new std::function<void()>(std::move(done)) : nullptr);
}

void App::emit_lines(std::string_view event, std::vector<std::string> lines, std::function<void()> done) {
  impl_->emit_to_page(event, std::move(lines), done ? new std::function<void()>(std::move(done)) : nullptr, true);
}

}  // namespace velmora::shell

// The window, its web view and the page's URI scheme; the window's own commands.
#include <algorithm>
#include <iterator>

#include "app-impl.h"

namespace velmora::shell {

namespace {

// The page receives this event each time on_size_allocate sees the window's size really change.
constexpr char kResizedEvent[] = "window:resized";

// The data of the handler that opens the inspector once (its address identifies the handler).
int inspector_shown = 0;

}  // namespace

// Looks `name` up in a fixed table of the window's own commands. It returns nullopt when the name
// is not one of them; otherwise it runs the command on this window and returns its JSON answer.
std::optional<InvokeResult> App::Impl::window_command(std::string_view name) {
  using Command = InvokeResult (*)(Impl&);
  // Captureless lambdas convert to plain function pointers, which lets the table be constexpr.
  // Each command answers with a JSON text: "null", "true" or "false".
  static constexpr std::pair<std::string_view, Command> kCommands[] = {
      {"window.minimize",
       [](Impl& impl) {
         gtk_window_iconify(GTK_WINDOW(impl.window));
         return InvokeResult::value("null");
       }},
      {"window.toggle_maximize",
       [](Impl& impl) {
         GtkWindow* w = GTK_WINDOW(impl.window);
         // Toggles: a maximized window is restored, and any other is maximized.
         if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
         else gtk_window_maximize(w);
         return InvokeResult::value("null");
       }},
      {"window.close",
       [](Impl& impl) {
         gtk_window_close(GTK_WINDOW(impl.window));
         return InvokeResult::value("null");
       }},
      {"window.is_maximized",
       [](Impl& impl) {
         return InvokeResult::value(gtk_window_is_maximized(GTK_WINDOW(impl.window)) ? "true" : "false");
       }},
      {"window.start_dragging",
       [](Impl& impl) {
         impl.start_dragging();
         return InvokeResult::value("null");
       }},
  };
  // Linear search by exact, case-sensitive name over the five entries; a name that appeared twice
  // would resolve to its first entry.
  const auto* found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                   [name](const auto& command) { return command.first == name; });
  if (found == std::end(kCommands)) return std::nullopt;
  return found->second(*this);
}

// Starts a move by the window manager from where the pointer is now, given in root coordinates, as
// if button 1 were held. The page can then drag a window that has no title bar when decorated is
// false.
void App::Impl::start_dragging() {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
}

// Serves every request on the registered scheme. The asset handler answers only for the page's own
// host, checked by is_own; any other URI, or a null one, gets a plain-text 404.
void App::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only the page's own host serves resources; velmora://elsewhere/ is no page.
  auto* response = new Response(uri && impl->is_own(uri) ? impl->config.assets(path ? path : "")
                                                         : Response{"Not Found", "text/plain", 404});
  // The GBytes wraps the body without copying and owns the Response. Its free function deletes the
  // Response once the last reference is gone, so the body outlives this function.
  GBytes* bytes = g_bytes_new_with_free_func(
      response->body.data(), response->body.size(), [](gpointer r) { delete static_cast<Response*>(r); }, response);
  // g_autoptr drops this function's references at scope exit, after the response has been handed
  // to WebKit.
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // Only 200 and 404 get their own reason phrase; any other status, for example 403, is labelled
  // "Internal Server Error".
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response->status),
                                        response->status == 200   ? "OK"
                                        : response->status == 404 ? "Not Found"
                                                                  : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, answer);
  // Drops the reference from g_bytes_new_with_free_func; the stream keeps its own, so the Response
  // lives on until WebKit has read it.
  g_bytes_unref(bytes);
}

// GTK emits size-allocate on layout passes even when nothing changed. Repeated sizes are dropped
// here, so only a real change reaches the page.
void App::Impl::on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (allocation->width == impl->last_width && allocation->height == impl->last_height) return;
  impl->last_width = allocation->width;
  impl->last_height = allocation->height;
  // The page gets device pixels, the logical size times the scale: 800 by 600 at scale 2 is sent
  // as {"height":1200,"width":1600}.
  int scale = gtk_widget_get_scale_factor(widget);
  impl->emit_to_page(kResizedEvent,
                     {"{\"height\":" + std::to_string(allocation->height * scale) +
                      ",\"width\":" + std::to_string(allocation->width * scale) + "}"},
                     nullptr);
}

// Builds the window from config.window, then the web context, content manager, settings and view,
// then loads the start page and shows the window. The scheme is registered on the context before
// load_uri, so the first request already finds its handler.
void App::Impl::create_window() {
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
  // The icon is used only at exactly 16 by 16 RGBA pixels (1024 bytes). Any other size, empty
  // included, leaves the window without one.
  if (wc.icon_rgba.size() == 16 * 16 * 4) {
    g_autoptr(GBytes) pixels = g_bytes_new(wc.icon_rgba.data(), wc.icon_rgba.size());
    // Each row is 64 bytes: 16 pixels of 4 bytes, with alpha and 8 bits per sample.
    g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
    gtk_window_set_icon(w, icon);
  }
  // Destroying the window quits the GTK main loop, which ends the event loop that run() drives.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), this);

  // An ephemeral context: the page keeps no profile data on disk.
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  // WebKit takes a null-terminated array of language tags.
  const char* languages[] = {"en-GB", nullptr};  // whatever the process locale (LANG=C is no language tag)
  webkit_web_context_set_preferred_languages(context, languages);
  // The handler receives `this` with no destroy notify, so this Impl has to outlive the context's
  // use of the scheme.
  webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), on_scheme_request, this, nullptr);
  // Marking the scheme secure lets its pages use features that WebKit reserves for secure origins.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        config.scheme.c_str());

  g_autoptr(WebKitUserContentManager) content = new_content_manager();

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // Developer extras are on only when VELMORA_INSPECTOR is set, to any value.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("VELMORA_INSPECTOR") != nullptr);

  // The view holds its own references to the context, content manager and settings, so the
  // g_autoptr locals can drop theirs when the function ends.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, nullptr));
  if (wc.transparent) {
    // A fully transparent background lets the RGBA visual chosen above show through wherever the
    // page paints nothing.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // No new windows, whatever asks for one.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, start_uri().c_str());
  // The page blocks the context menu (and with it "Inspect Element"): the inspector opens by itself
  // once the page has loaded, docked in the window.
  if (g_getenv("VELMORA_INSPECTOR")) {
    // A one-shot handler: on the first finished load it opens the inspector, then disconnects
    // every handler whose data is the address of inspector_shown, which is itself.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       webkit_web_inspector_show(webkit_web_view_get_inspector(v));
                       g_signal_handlers_disconnect_matched(v, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                            &inspector_shown);
                     }),
                     &inspector_shown);
  }
  // The window is shown first, so present can then raise and focus a visible window.
  gtk_widget_show_all(window);
  gtk_window_present(w);

  main_window() = window;
  // When close_requested() already holds, the close is queued as an idle callback. It then runs
  // inside the event loop instead of while the window is being built.
  if (close_requested()) {
    g_idle_add(
        [](gpointer w) -> gboolean {
          gtk_window_close(GTK_WINDOW(w));
          return G_SOURCE_REMOVE;
        },
        window);
  }
}

}  // namespace velmora::shell

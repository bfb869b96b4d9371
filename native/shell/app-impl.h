// The shell's state and the parts it is made of, shared by the shell's files (private to native/shell/):
//   shell.cpp       GLib's log records, the display, closing signals, the event loop
//   window.cpp      the window, its web view, the window's own commands and the page's URI scheme
//   navigation.cpp  what the view may load: the page's own origin only, no new windows, no downloads;
//                   a web process that ended
//   bridge.cpp      the bridge script, its key, and the script messages (invocations) it sends
//   emission.cpp    events to the page: batches of lines in one script, a large line in pieces
//   snapshot.cpp    the view's image as a PNG file
//   dmabuf.cpp      whether WebKit's DMA-BUF renderer can paint here
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/json-string.h"
#include "shell.h"

namespace velmora::shell {

// The window SIGTERM and SIGINT close; null until it exists.
GtkWidget*& main_window();

// Set by a signal that arrived before the window existed.
bool& close_requested();

// Writes a record of the shell's own (a refusal) at `level` (0 error .. 3 debug), with the host's target.
void report(int level, const std::string& message);

// Appends `text` as a JSON string literal (the core's escaper).
inline void append_quoted(std::string& out, std::string_view text) { append_json_string(out, text); }

// 128 random bits as hex: the key only the bridge in the page's top frame holds.
std::string random_key();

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

  // window.cpp
  void create_window();
  // The window's own commands ("window.minimize", ...); nullopt for any other name.
  std::optional<InvokeResult> window_command(std::string_view name);
  void start_dragging();
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);

  // navigation.cpp
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  // bridge.cpp
  std::string bridge_source() const;
  WebKitUserContentManager* new_content_manager();  // a new reference
  InvokeResult invoke(std::string_view name, std::string_view args);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  bool is_from_page(JSCValue* message) const;

  // emission.cpp
  void emit_to_page(std::string_view event, std::vector<std::string> payloads, std::function<void()>* done,
                    bool as_text = false);
  void emit_as_argument(std::string_view event, std::vector<std::string> lines, std::function<void()>* done);
  struct PieceSender;
  void emit_in_pieces(std::string_view event, std::string payload, std::function<void()>* done, bool as_text);
  static void send_pieces(PieceSender* sender);
  static void send_piece(PieceSender* sender);
  static void finish(gpointer done);
  static void batch_taken(GObject* source, GAsyncResult* result, gpointer done);
};

}  // namespace velmora::shell

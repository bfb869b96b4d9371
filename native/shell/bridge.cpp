// The bridge: the script injected into the page as `__HOST__`, the key only it holds, and the script
// messages (invocations) it sends, answered by the window's commands or the application's table.
#include <sys/random.h>

#include "app-impl.h"
#include "bridge-script.h"  // kBridgeScript, generated from bridge.js

namespace velmora::shell {

namespace {

// The bridge's script-message channel (window.webkit.messageHandlers.velmora).
constexpr char kChannel[] = "velmora";

}  // namespace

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

// The bridge script, called with the key, the origin it may serve and whether it counts frames.
std::string App::Impl::bridge_source() const {
  std::string source = kBridgeScript;
  source += "(";
  append_quoted(source, key);
  source += ",";
  append_quoted(source, origin());
  const char* frame_stats = g_getenv("VELMORA_FRAME_STATS");
  source += frame_stats != nullptr && std::string_view(frame_stats) == "1" ? ",true);" : ",false);";
  return source;
}

// The page's content manager: the bridge script injected at document start into the top frame, and
// the script-message channel whose messages on_message answers.
WebKitUserContentManager* App::Impl::new_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridge_text = bridge_source();
  g_autoptr(WebKitUserScript) bridge =
      webkit_user_script_new(bridge_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);
  return content;
}

// Commands of the shell itself (the window handle), then the application's table.
InvokeResult App::Impl::invoke(std::string_view name, std::string_view args) {
  if (auto result = window_command(name)) return *result;
  if (auto result = config.commands ? config.commands(name, args) : std::nullopt) return *result;
  return InvokeResult::error("command " + std::string(name) + " not found");
}

gboolean App::Impl::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  InvokeResult result = InvokeResult::error("invalid invocation");
  if (!impl->is_from_page(message)) {
    // Script messages say nothing of their frame: anything without the bridge's key (another
    // frame, a foreign page) or sent while the view shows something else is refused.
    const char* uri = webkit_web_view_get_uri(impl->view);
    report(1, std::string("refused a script message from outside the page (view at ") + (uri ? uri : "nothing") + ")");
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

bool App::Impl::is_from_page(JSCValue* message) const {
  if (!jsc_value_is_object(message)) return false;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_own(uri)) return false;
  g_autoptr(JSCValue) given = jsc_value_object_get_property(message, "key");
  if (!jsc_value_is_string(given)) return false;
  g_autofree char* text = jsc_value_to_string(given);
  return text && key == text;
}

}  // namespace velmora::shell

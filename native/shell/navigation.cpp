// What the view may load: the page's own origin only, no new windows, no downloads; and a web process
// that ended, after which the start page loads again in a new one.
#include "app-impl.h"

namespace velmora::shell {

// The view stays on the page: navigations (links, dropped files and URLs, script) to anything but
// the page's own origin are refused, as are new windows; responses the view cannot show (downloads)
// are not taken.
gboolean App::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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

void App::Impl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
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

void App::Impl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (event == WEBKIT_LOAD_STARTED && impl->config.page_load_started) impl->config.page_load_started();
}

}  // namespace velmora::shell

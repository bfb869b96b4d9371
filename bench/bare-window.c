/* The baseline for the start-up and memory benchmarks: a bare WebKitGTK window with nothing of
 * Velmora in it. It loads a one-line page whose script posts a message as soon as it runs (or the page
 * at the URI given as its argument), writes "first-message" on stdout when the first message arrives
 * and "data <text>" for every text message, and stays open until SIGTERM. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_message(WebKitUserContentManager *manager, WebKitJavascriptResult *value, gpointer data) {
  static gboolean first = TRUE;
  if (first) fputs("first-message\n", stdout);
  first = FALSE;
  /* A text message (a page's figures, say) is written out as "data <text>". */
  JSCValue *js = webkit_javascript_result_get_js_value(value);
  if (jsc_value_is_string(js)) {
    char *text = jsc_value_to_string(js);
    printf("data %s\n", text);
    g_free(text);
  }
  fflush(stdout);
}

static gboolean on_term(gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  if (argc > 1) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!DOCTYPE html><body><script>"
                              "window.webkit.messageHandlers.bench.postMessage('ready')</script></body>",
                              "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGTERM, on_term, window);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

/*
 * Sets WEBKIT_DISABLE_DMABUF_RENDERER where the DMA-BUF renderer cannot paint.
 * choose_renderer_before_display checks for a usable render node, and choose_renderer_for_display
 * runs after the display is open, because it needs the default display.
 */
#include "dmabuf.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace velmora::shell {

namespace {

bool has_render_node() {
  // A missing /dev/dri counts as no render node.
  g_autoptr(GDir) dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      g_autofree char* path = g_build_filename("/dev/dri", name, nullptr);
      // A node counts only if this process can both read and write it.
      if (g_access(path, R_OK | W_OK) == 0) return true;
    }
  }
  return false;
}

// NVIDIA's proprietary driver is loaded (not nouveau).
[[maybe_unused]] bool has_nvidia_proprietary_driver() {
  return g_file_test("/sys/module/nvidia", G_FILE_TEST_IS_DIR) ||
         g_file_test("/proc/driver/nvidia/version", G_FILE_TEST_EXISTS);
}

// With FALSE, a value that is already set is kept, so either chooser leaves a user's setting
// alone.
void disable_dmabuf_renderer() { g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE); }

}  // namespace

void choose_renderer_before_display() {
  if (!has_render_node()) disable_dmabuf_renderer();
}

void choose_renderer_for_display() {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()) && has_nvidia_proprietary_driver()) disable_dmabuf_renderer();
#endif
}

}  // namespace velmora::shell

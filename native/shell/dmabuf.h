// Whether WebKit's DMA-BUF renderer can paint here. Where it cannot (no DRM render node: Xvfb on a
// machine without a GPU, containers; NVIDIA's proprietary driver under X11) it paints a blank window,
// so WEBKIT_DISABLE_DMABUF_RENDERER=1 is set for the web view, unless the user set the variable (a
// value the user set wins, 0 included). Both run before the web view exists, when the choice still
// takes effect.
#pragma once

namespace velmora::shell {

// Before the display is opened: no DRM render node means the shared-memory renderer.
void choose_renderer_before_display();

// Once the display is open: the shared-memory renderer under X11 with NVIDIA's proprietary driver.
void choose_renderer_for_display();

}  // namespace velmora::shell

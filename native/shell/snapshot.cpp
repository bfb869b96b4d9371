// The view's image, as painted, as a PNG file.
#include <memory>

#include "app-impl.h"

namespace velmora::shell {

// Asks WebKit for the visible region without blocking. The heap-held `done` travels through the
// `gpointer`, and the callback calls it once on each of its paths, with PNG bytes or with a
// reason.
void App::snapshot(std::function<void(std::string png, std::string error)> done) {
  using Done = std::function<void(std::string, std::string)>;
  if (!impl_->view) {
    done({}, "the window has no web view");
    return;
  }
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes ownership of the callback created with `new` below, so it is freed whichever
        // branch returns.
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* failure = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &failure);
        if (!surface) {
          // A null surface may come without a GError, and the fixed reason covers that case.
          std::string reason = failure ? failure->message : "the web view gave no image";
          if (failure) g_error_free(failure);
          (*done)({}, reason);
          return;
        }
        std::string png;
        cairo_status_t status = cairo_surface_write_to_png_stream(
            surface,
            [](void* closure, const unsigned char* bytes, unsigned int length) {
              // Cairo hands the encoded PNG over in chunks; each is appended, so `png` ends up
              // holding the whole file.
              static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
              return CAIRO_STATUS_SUCCESS;
            },
            &png);
        // The surface is released before `done` runs, on success and on an encoding failure alike.
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) (*done)({}, cairo_status_to_string(status));
        else (*done)(std::move(png), {});
      },
      new Done(std::move(done)));
}

}  // namespace velmora::shell

/*
 * Copies an image's RGBA pixels into a GDK pixbuf that holds its own data, so the image may go
 * first.
 */
#include "platform/gtk/pixbuf.h"

#include "platform/gtk/glib_ptr.h"

namespace platform::gtk {

GObjectPtr<GdkPixbuf> pixbuf_of(const Image& image) {
  auto pixels = GRefPtr<GBytes>::adopt(g_bytes_new(image.rgba().data(), image.rgba().size()));
  // Rows are packed without padding: an image 16 pixels wide has a stride of 64 bytes.
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE,
                                                                8, static_cast<int>(image.width()),
                                                                static_cast<int>(image.height()),
                                                                static_cast<int>(image.width() * 4)));
}

}  // namespace platform::gtk

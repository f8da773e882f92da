#pragma once

// Images as GDK pixbufs (window and tray icons).

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/gobject_ptr.h"
#include "platform/image.h"

namespace platform::gtk {

GObjectPtr<GdkPixbuf> pixbuf_of(const Image& image);

}  // namespace platform::gtk

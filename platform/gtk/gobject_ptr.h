#pragma once

// Owning pointer to a GObject. The call site states where the reference comes from:
// adopt() takes a transfer-full reference (sinking a floating one), retain() adds one.

#include <glib-object.h>

#include "platform/gtk/glib_ptr.h"

namespace platform::gtk {

struct GObjectTraits {
  static void ref(gpointer object) { g_object_ref(object); }
  static void unref(gpointer object) { g_object_unref(object); }
  static void adopted(gpointer object) {
    if (g_object_is_floating(object)) g_object_ref_sink(object);
  }
};

template <class T>
using GObjectPtr = RefPtr<T, GObjectTraits>;

}  // namespace platform::gtk

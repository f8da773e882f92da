#pragma once

// The one way this backend hands work to a GLib main loop.

#include <glib.h>

#include <functional>

#include "platform/gtk/glib_ptr.h"

namespace platform::gtk {

// Runs `task` once on `context`'s loop, at `priority`, from any thread. A task that never
// runs (its source destroyed first, or the context freed with it attached) is destroyed with
// its source, so what it captured is released either way. The returned source can be
// destroyed to cancel the task.
GRefPtr<GSource> post_to_loop(GMainContext* context, std::function<void()> task,
                              int priority = G_PRIORITY_DEFAULT);

}  // namespace platform::gtk

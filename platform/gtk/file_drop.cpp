/*
 * Turns GTK's drag signals on a widget into enter, over, leave and drop events for one callback.
 * The first motion of a drag that offers "text/uri-list" marks it active and asks for its data;
 * the enter is reported once the data arrives, since it carries the paths. A drop asks for the
 * data again and is reported on that second arrival. The handlers share the state in m_drag, and a
 * leave waits in m_drag_leave until the main loop runs again.
 */
#include "platform/gtk/file_drop.h"

#include <string>
#include <utility>

#include "platform/gtk/main_loop.h"

namespace platform::gtk {

struct FileDropSignals {
  // The target list stays the context's, so it is not freed here; each atom name is a fresh string
  // and is.
  static bool offers_files(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
      GUniquePtr<gchar> name(gdk_atom_name(GDK_POINTER_TO_ATOM(target->data)));
      if (g_strcmp0(name.get(), "text/uri-list") == 0) return true;
    }
    return false;
  }

  // GTK gives widget coordinates in logical pixels: at scale 2, (10, 15) becomes (20, 30).
  static PhysicalPosition physical(FileDrop* self, int x, int y) {
    int scale = gtk_widget_get_scale_factor(self->m_widget);
    return PhysicalPosition{x * scale, y * scale};
  }

  // The answer goes to drag_data_received, which ignores data while no drag is active, so callers
  // update m_drag first.
  static void request_paths(FileDrop* self, GdkDragContext* context, guint time) {
    gtk_drag_get_data(self->m_widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  }

  static void cancel_leave(FileDrop* self) {
    if (self->m_drag_leave.get()) g_source_destroy(self->m_drag_leave.get());
    self->m_drag_leave.reset();
  }

  static void report(FileDrop* self, const WindowEvent& event) { self->m_report(event); }

  static gboolean drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                              gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    // FALSE leaves a drag without files to the view's other handlers. An active drag is not
    // checked again.
    if (!self->m_drag.active && !offers_files(context)) return FALSE;
    cancel_leave(self);
    PhysicalPosition position = physical(self, x, y);
    if (!self->m_drag.active) {
      self->m_drag = {};
      self->m_drag.active = true;
      self->m_drag.position = position;
      request_paths(self, context, time);
    } else if (self->m_drag.entered && !(position == self->m_drag.position)) {
      // Moves made before the paths arrive are neither stored nor reported, so the enter carries
      // the position of the first motion.
      self->m_drag.position = position;
      report(self, DragOver{position});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                 GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!self->m_drag.active) return;
    // This signal has no return value to claim it with, so the emission is stopped before the
    // view's own handler runs.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (GUniquePtr<gchar*> uris{gtk_selection_data_get_uris(selection)}) {
      for (gchar** uri = uris.get(); *uri; ++uri)
        if (GUniquePtr<gchar> path{g_filename_from_uri(*uri, nullptr, nullptr)})
          paths.emplace_back(path.get());
    }
    if (self->m_drag.dropping) {
      PhysicalPosition position = self->m_drag.position;
      // Clears the state before the callback runs; the position was copied out first because this
      // resets it.
      self->m_drag = {};
      gtk_drag_finish(context, TRUE, FALSE, time);
      report(self, DragDrop{std::move(paths), position});
    } else if (!self->m_drag.entered) {
      self->m_drag.entered = true;
      report(self, DragEnter{std::move(paths), self->m_drag.position});
    }
  }

  static void drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!self->m_drag.active) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before a drop: only a leave that no drop follows counts.
    cancel_leave(self);
    self->m_drag_leave = post_to_loop(g_main_context_default(), [self] {
      // The source is running and removes itself on return, so only the reference is dropped here.
      self->m_drag_leave.reset();
      if (self->m_drag.active && !self->m_drag.dropping) {
        // A drag whose paths never arrived was never reported as entered, so it gets no leave
        // either.
        bool entered = self->m_drag.entered;
        self->m_drag = {};
        if (entered) report(self, DragLeave{});
      }
    });
  }

  static gboolean drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!self->m_drag.active && !offers_files(context)) return FALSE;
    cancel_leave(self);
    // The waiting leave may have run already and cleared the drag; the drop then starts a new one.
    if (!self->m_drag.active) self->m_drag = {};
    self->m_drag.active = true;
    self->m_drag.dropping = true;
    self->m_drag.position = physical(self, x, y);
    request_paths(self, context, time);
    return TRUE;
  }
};

FileDrop::FileDrop(GtkWidget* view, Report report)
    : m_widget(view), m_view(GObjectPtr<GObject>::retain(G_OBJECT(view))), m_report(std::move(report)) {
  auto connect = [&](const char* signal, GCallback callback) {
    m_handlers.push_back(g_signal_connect(view, signal, callback, this));
  };
  connect("drag-motion", G_CALLBACK(FileDropSignals::drag_motion));
  connect("drag-leave", G_CALLBACK(FileDropSignals::drag_leave));
  connect("drag-drop", G_CALLBACK(FileDropSignals::drag_drop));
  connect("drag-data-received", G_CALLBACK(FileDropSignals::drag_data_received));
}

// The waiting task holds a bare pointer to this object, so it is cancelled first. Destroying the
// widget drops its handlers, hence the check before each disconnect.
FileDrop::~FileDrop() {
  if (m_drag_leave.get()) g_source_destroy(m_drag_leave.get());
  for (gulong id : m_handlers)
    if (g_signal_handler_is_connected(m_view.get(), id)) g_signal_handler_disconnect(m_view.get(), id);
}

}  // namespace platform::gtk

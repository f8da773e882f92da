#pragma once

// File drags onto a web view: the view claims drags that carry files, so that WebKit never
// sees them and the window reports them instead.

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "platform/app.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

class FileDrop {
 public:
  using Report = std::function<void(const WindowEvent&)>;

  // Claims the file drags on `view`; what they do (enter, move, leave, drop) goes to `report`.
  FileDrop(GtkWidget* view, Report report);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  friend struct FileDropSignals;

  GtkWidget* m_widget;
  // Held so that disconnecting is safe after GTK has destroyed the widget tree.
  GObjectPtr<GObject> m_view;
  Report m_report;
  struct Drag {
    bool active = false;
    bool entered = false;
    bool dropping = false;
    PhysicalPosition position;
  } m_drag;
  GRefPtr<GSource> m_drag_leave;  // a leave waiting to see whether a drop follows
  std::vector<gulong> m_handlers;
};

}  // namespace platform::gtk

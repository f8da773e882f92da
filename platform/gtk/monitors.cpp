#include "platform/gtk/monitors.h"

#include <cmath>

namespace platform::gtk {
namespace {

Rect physical_rect(const GdkRectangle& logical, int scale) {
  return Rect{PhysicalPosition{logical.x * scale, logical.y * scale},
              PhysicalSize{static_cast<std::uint32_t>(std::max(0, logical.width * scale)),
                           static_cast<std::uint32_t>(std::max(0, logical.height * scale))}};
}

Result<GdkDisplay*> display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display is open");
  return display;
}

}  // namespace

Monitor describe_monitor(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  GdkRectangle workarea;
  gdk_monitor_get_workarea(monitor, &workarea);
  int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor out;
  const char* model = gdk_monitor_get_model(monitor);
  if (model && *model) out.name = model;
  Rect bounds = physical_rect(geometry, scale);
  out.size = bounds.size;
  out.position = bounds.position;
  out.scale_factor = scale;
  out.work_area = physical_rect(workarea, scale);
  return out;
}

Result<std::vector<Monitor>> list_monitors() {
  auto shown = display();
  if (!shown.has_value()) return base::Unexpected{shown.error()};
  std::vector<Monitor> out;
  int count = gdk_display_get_n_monitors(*shown);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(*shown, i))
      out.push_back(describe_monitor(monitor));
  return out;
}

Result<std::optional<Monitor>> primary_monitor() {
  auto shown = display();
  if (!shown.has_value()) return base::Unexpected{shown.error()};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(*shown);
  if (!monitor && gdk_display_get_n_monitors(*shown) > 0)
    monitor = gdk_display_get_monitor(*shown, 0);
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>{describe_monitor(monitor)};
}

Result<std::optional<Monitor>> monitor_at_physical_point(double x, double y) {
  auto all = list_monitors();
  if (!all.has_value()) return base::Unexpected{all.error()};
  for (const Monitor& monitor : *all) {
    double left = monitor.position.x;
    double top = monitor.position.y;
    if (x >= left && y >= top && x < left + monitor.size.width && y < top + monitor.size.height)
      return std::optional<Monitor>{monitor};
  }
  return std::optional<Monitor>{};
}

Result<std::optional<Monitor>> monitor_of_window(GtkWindow* window) {
  auto shown = display();
  if (!shown.has_value()) return base::Unexpected{shown.error()};
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  if (native) {
    monitor = gdk_display_get_monitor_at_window(*shown, native);
  } else {
    // Not realized yet: where GTK will put it, judged by its requested position.
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    monitor = gdk_display_get_monitor_at_point(*shown, x, y);
  }
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>{describe_monitor(monitor)};
}

}  // namespace platform::gtk

/*
 * Describes GDK's monitors in physical pixels, multiplying each logical rectangle by its monitor's
 * scale factor. The queries that return a Result fail when no display is open; an empty optional
 * is a success that found no monitor.
 */
#include "platform/gtk/monitors.h"

#include <cmath>

namespace platform::gtk {
namespace {

// At scale 2, a 1920x1080 monitor at x 1920 becomes 3840x2160 at x 3840. Positions may be
// negative; sizes are raised to 0 before the unsigned cast, which would turn a negative one into a
// huge number.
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

// Only a monitor that holds the pointer: GDK's own lookup by point answers with the nearest
// monitor when the point is on none.
GdkMonitor* monitor_under_pointer(GdkDisplay* display) {
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // A seat may have no pointer; null lets the caller fall back to another monitor.
  if (!pointer) return nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // The right and bottom edges are exclusive: with two 1920-wide monitors side by side, x 1919
    // is on the first and x 1920 on the second.
    if (x >= geometry.x && y >= geometry.y && x < geometry.x + geometry.width &&
        y < geometry.y + geometry.height)
      return monitor;
  }
  return nullptr;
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
  // A missing or empty model leaves the name as a new Monitor has it.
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
  // GDK may name no primary monitor; the first listed then stands in.
  if (!monitor && gdk_display_get_n_monitors(*shown) > 0) monitor = gdk_display_get_monitor(*shown, 0);
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>{describe_monitor(monitor)};
}

// Compares in the same scaled coordinates that describe_monitor gives out, so the point must be
// physical too. The first listed monitor that contains it is the answer, and a point on none gives
// an empty optional.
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

Result<std::optional<Monitor>> monitor_of_window(GtkWindow* window, Placement placement) {
  auto shown = display();
  if (!shown.has_value()) return base::Unexpected{shown.error()};
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  // A realized window has a GDK window to ask about. Before that the monitor is predicted: from
  // the position set on the window when the program places it, otherwise from the pointer, then
  // the primary monitor, then the first.
  if (native) {
    monitor = gdk_display_get_monitor_at_window(*shown, native);
  } else if (placement == Placement::ByProgram) {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    monitor = gdk_display_get_monitor_at_point(*shown, x, y);
  } else {
    monitor = monitor_under_pointer(*shown);
    if (!monitor) monitor = gdk_display_get_primary_monitor(*shown);
    if (!monitor && gdk_display_get_n_monitors(*shown) > 0) monitor = gdk_display_get_monitor(*shown, 0);
  }
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>{describe_monitor(monitor)};
}

}  // namespace platform::gtk

#pragma once

// Monitors as GDK reports them, converted to physical pixels (GDK works in logical units:
// physical = logical * scale factor).

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "platform/types.h"

namespace platform::gtk {

Monitor describe_monitor(GdkMonitor* monitor);
Result<std::vector<Monitor>> list_monitors();
// The primary monitor, or the first one when the display names none (Xvfb names none).
Result<std::optional<Monitor>> primary_monitor();
// The monitor that holds the physical desktop point, if any.
Result<std::optional<Monitor>> monitor_at_physical_point(double x, double y);
// Who chooses where a window that is not shown yet appears.
enum class Placement : bool { ByDesktop, ByProgram };

// The monitor that shows most of `window`. A window not realized yet is judged by where it
// will appear: at the position the program asked for (ByProgram), or where desktops put a
// new window: on the monitor under the pointer, else on the primary one (ByDesktop).
Result<std::optional<Monitor>> monitor_of_window(GtkWindow* window, Placement placement);

}  // namespace platform::gtk

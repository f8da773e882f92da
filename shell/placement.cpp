#include "shell/placement.h"

#include "config/window.h"

namespace shell {

Placement compute_placement(const platform::Monitor& monitor) {
  double logical_width = monitor.size.width / monitor.scale_factor;
  double logical_height = monitor.size.height / monitor.scale_factor;
  double width = logical_width * kSizeFraction;
  double height = logical_height * kSizeFraction;
  // Positions are desktop coordinates: a monitor away from the desktop's origin adds its
  // own corner (nothing for the monitor at the origin).
  double left = monitor.position.x / monitor.scale_factor;
  double top = monitor.position.y / monitor.scale_factor;
  return {{width, height},
          {left + (logical_width - width) * kCentring, top + (logical_height - height) * kCentring}};
}

void place_main_window(platform::App& app) {
  platform::Window* window = app.get_window(config::kMainWindowLabel);
  if (!window) return;
  auto monitor = window->current_monitor();
  if (!monitor.has_value() || !monitor.value()) return;
  Placement placement = compute_placement(*monitor.value());
  // Size first: the platform applies the two in the order asked. Their results do not
  // matter here; the position is still asked for when the size was refused.
  (void)window->set_size(placement.size);
  (void)window->set_position(placement.position);
}

}  // namespace shell

#include "shell/placement.h"

#include "config/window.h"

namespace shell {

Placement compute_placement(const platform::Monitor& monitor) {
  double logical_width = monitor.size.width / monitor.scale_factor;
  double logical_height = monitor.size.height / monitor.scale_factor;
  double width = logical_width * kSizeFraction;
  double height = logical_height * kSizeFraction;
  return {{width, height},
          {(logical_width - width) * kCentring, (logical_height - height) * kCentring}};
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

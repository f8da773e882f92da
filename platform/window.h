#pragma once

// A native window. Every method is for the main thread only; other threads reach it through
// App::post. Requests are handed to the windowing system at once.

#include <optional>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/resources.h"
#include "platform/types.h"

namespace platform {

class Webview;

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual Webview* webview() = 0;

  // Monitors, as the windowing system reports them for this window.
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() const = 0;
  virtual Result<std::vector<Monitor>> available_monitors() const = 0;
  virtual Result<std::optional<Monitor>> monitor_from_point(double x, double y) const = 0;
  virtual Result<PhysicalPosition> cursor_position() const = 0;
  virtual Result<double> scale_factor() const = 0;

  // Geometry. The size is the content area's; the position is the frame's top-left corner.
  virtual Result<void> set_size(LogicalSize size) = 0;
  virtual Result<void> set_position(LogicalPosition position) = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;

  // State.
  virtual Result<std::string> title() const = 0;
  virtual Result<Theme> theme() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<bool> is_resizable() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<bool> is_closable() const = 0;
  virtual Result<bool> is_maximizable() const = 0;
  virtual Result<bool> is_minimizable() const = 0;
  virtual Result<bool> is_always_on_top() const = 0;
  virtual Result<bool> is_enabled() const = 0;

  // Actions.
  virtual Result<void> show() = 0;       // visible, in front, key window
  virtual Result<void> set_focus() = 0;  // in front as key window; nothing when hidden or minimised
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  // Starts a native move driven by the pointer's current press.
  virtual Result<void> start_dragging() = 0;
  // As if the user pressed the close button: close-request handling applies.
  virtual Result<void> close() = 0;
  // Destroys the window without asking anyone.
  virtual Result<void> destroy() = 0;
  // Shows `menu` as a context menu at `at` (in the window's content, logical) or, without a
  // position, at the pointer. Its items' selections reach the app-wide menu handlers.
  virtual Result<void> popup_menu(Menu menu, std::optional<LogicalPosition> at) = 0;

  virtual ResourceTable& resources() = 0;
};

}  // namespace platform

#pragma once

// What a backend is told about one native window and its web view: only what backends carry
// out. The program's configuration schema is larger; its translation into these options, and
// the list of what no backend can honour, live with the configuration.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class WindowTheme { Light, Dark };

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Color&) const = default;
};

// Where the window buttons sit in an overlay title bar, from the top-left corner, logical.
struct TrafficLightPosition {
  double x = 0;
  double y = 0;
  bool operator==(const TrafficLightPosition&) const = default;
};

struct WindowOptions {
  std::string label = "main";
  bool create = true;  // at start-up; false leaves the window undone
  std::string title = "Application";

  // Geometry, logical. Without a position the window goes where the system puts it, or
  // centred on the primary monitor.
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;

  // Title bar and frame.
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<TrafficLightPosition> traffic_light_position;
  bool decorations = true;
  bool transparent = false;
  std::optional<Color> background_color;
  std::optional<WindowTheme> theme;

  // Behaviour towards the user and the window manager.
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_class;
  std::optional<std::string> parent;  // label of the window this one stays above

  // The web view.
  std::optional<std::string> user_agent;
  bool javascript = true;
  bool devtools = false;
  bool drag_drop = true;  // file drags become window events instead of reaching the page
  bool zoom_hotkeys = false;
  // Website data: the application's persistent store, a store of its own inside it, or a
  // throw-away one.
  std::optional<std::array<std::uint8_t, 16>> data_store;
  bool ephemeral_data = false;

  bool operator==(const WindowOptions&) const = default;
};

}  // namespace platform

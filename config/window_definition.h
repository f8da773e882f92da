#pragma once

// The configuration schema of one window and its web view, every field of it. The defaults
// are the schema's own; a program states only the fields that differ. What reaches the
// platform is the smaller platform::WindowOptions that window_options() (config/window.h)
// translates this into.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/window_options.h"

namespace config {

using platform::Color;
using platform::TitleBarStyle;
using platform::TrafficLightPosition;
using platform::WindowTheme;

// A window address: an absolute address, or a path inside the application's content.
struct ExternalUrl {
  std::string href;
  bool operator==(const ExternalUrl&) const = default;
};
struct AppPath {
  std::string path;
  bool operator==(const AppPath&) const = default;
};
using WindowUrl = std::variant<AppPath, ExternalUrl>;

struct KeepOnScreenMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const KeepOnScreenMargin&) const = default;
};
using KeepOnScreen = std::variant<bool, KeepOnScreenMargin>;

enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// Visual effects are not used by this program; the record exists so the field can be stated.
struct WindowEffects {
  bool operator==(const WindowEffects&) const = default;
};

struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  WindowUrl url = AppPath{"index.html"};
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<KeepOnScreen> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Application";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<WindowTheme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<TrafficLightPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;

  bool operator==(const WindowDefinition&) const = default;
};

}  // namespace config

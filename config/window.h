#pragma once

// The main window: the one window definition of the configuration record.

#include <string_view>

#include "platform/window_definition.h"

namespace config {

// The label by which placement, the tray menu and the access policy reach the window.
inline constexpr std::string_view kMainWindowLabel = "main";

// Every field at the platform's default except size, size limits, title and title bar.
platform::WindowDefinition main_window_definition();

}  // namespace config

#pragma once

// "plugin:window|...": the window queries, focusing, dragging and the maximise toggle.
// Every command takes an optional `label`; absent or empty means the calling window.

#include <string_view>

#include "bridge/module.h"

namespace bridge::modules {

inline constexpr std::string_view kWindowNotFoundText = "window not found";

class WindowModule final : public Module {
 public:
  WindowModule();
};

}  // namespace bridge::modules

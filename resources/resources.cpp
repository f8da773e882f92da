#include "resources/resources.h"

#include "quorvane_resources_embedded.h"

namespace resources {

std::span<const std::uint8_t> tray_icon_png() { return embedded::tray_icon_png; }

std::span<const std::uint8_t, kWindowIconBytes> window_icon_rgba() {
  // The build refuses a window_icon.rgba of any other size (resources/CMakeLists.txt).
  return std::span<const std::uint8_t, kWindowIconBytes>(embedded::window_icon_rgba.data(),
                                                         kWindowIconBytes);
}

}  // namespace resources

#pragma once

// The program's built-in images, embedded at build time (drawn by generate_icons.py).

#include <cstdint>
#include <span>

namespace resources {

// The menu-bar icon: a 54 x 36 RGBA PNG at 144 dpi, a template image (only alpha counts).
inline constexpr std::uint32_t kTrayIconWidth = 54;
inline constexpr std::uint32_t kTrayIconHeight = 36;
std::span<const std::uint8_t> tray_icon_png();

// The default window icon: 32 x 32 raw RGBA pixels, rows top to bottom, fully opaque.
inline constexpr std::uint32_t kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSize * kWindowIconSize * 4;
// Static data: refer to it, never copy it.
std::span<const std::uint8_t, kWindowIconBytes> window_icon_rgba();

}  // namespace resources

#pragma once

// Sizes the main window to 88 % of the monitor it is on and centres it, at every start.
// Nothing of the window's geometry is kept between runs: the size follows the screen.

#include "platform/app.h"

namespace shell {

inline constexpr double kSizeFraction = 0.88;
inline constexpr double kCentring = 0.5;

struct Placement {
  platform::LogicalSize size;
  platform::LogicalPosition position;
  bool operator==(const Placement&) const = default;
};

// The content size and frame position for a window on `monitor`, in logical units, exactly
// as computed: no rounding, no clamping. The window is centred on that monitor: its logical
// top-left corner plus half the room its logical size leaves, by the computed content size,
// not the frame's.
Placement compute_placement(const platform::Monitor& monitor);

// Best-effort: a missing window, a failing monitor query or no monitor means no placement,
// and a failing request does not stop the next one. Nothing is reported.
void place_main_window(platform::App& app);

}  // namespace shell

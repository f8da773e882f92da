#pragma once

// A key press that the page left alone: not prevented by the page, not an editing key of a
// field, and no shortcut of the menu bar. The program may still give it a meaning.

#include <string>

namespace platform {

struct KeyPress {
  // Letters in lower case ("r"), other keys by their X11 names ("F5", "Left", "Return").
  std::string key;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool operator==(const KeyPress&) const = default;
};

}  // namespace platform

#include "config/window.h"

namespace config {

platform::WindowDefinition main_window_definition() {
  platform::WindowDefinition window;
  window.label = std::string(kMainWindowLabel);
  window.width = 1512.0;
  window.height = 945.0;
  window.minWidth = 800.0;
  window.minHeight = 600.0;
  window.title = "Quorvane";
  // The page runs up to the top edge; the window buttons float over it.
  window.titleBarStyle = platform::TitleBarStyle::Overlay;
  window.hiddenTitle = true;
  return window;
}

}  // namespace config

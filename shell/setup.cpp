/*
 * Placement reports nothing back; the tray build's result is returned unchanged.
 */
#include "shell/setup.h"

#include "shell/placement.h"
#include "shell/tray.h"

namespace shell {

base::Result<void, std::string> setup(platform::App& app) {
  place_main_window(app);
  return build_tray_icon(app);
}

}  // namespace shell

#pragma once

// Status-notifier items that stay on the bus only. Without a host the indicator library
// would put up a legacy tray window instead (an XEmbed icon that modern panels do not show,
// and a stream of toolkit criticals on Wayland); our items never do, and the program says
// once that nothing shows them.

#include <glib-object.h>

#include <string>

namespace platform::gtk {

// A new AppIndicator (returned as its GObject, so that its header stays in one file) that
// never falls back to a tray window. `theme_path` may be empty.
GObject* new_indicator(const std::string& id, const std::string& icon_name,
                       const std::string& theme_path);

// Asks the session bus, once per process and without waiting, whether a status-notifier host
// is registered; when none is (no watcher, or a watcher without a host), writes one line to
// standard error.
void check_for_tray_host();

}  // namespace platform::gtk

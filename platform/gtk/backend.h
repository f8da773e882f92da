#pragma once

// The GTK 3 + WebKitGTK 4.1 backend of the platform layer.
//
// How it maps what the interface asks for onto this desktop:
// - Title bar: `titleBarStyle` overlay draws no title bar strip at all. The window is
//   client-decorated with an empty title bar, so the page fills it from the top edge, and a
//   header bar holding only the window buttons floats over the page's top corner (the side
//   the desktop's decoration layout names). `transparent`, or `visible` with `hiddenTitle`,
//   gets the toolkit's header bar above the page (without title text when hidden); plain
//   `visible` keeps the window manager's title bar. The window title itself (_NET_WM_NAME,
//   WM_NAME) is always the definition's title.
// - Sizes and positions are logical; GTK takes whole logical pixels, so they are rounded to
//   the nearest (1689.6 x 950.4 at (115.2, 64.8) becomes 1690 x 950 at (115, 65)).
//   Physical values are logical values times the monitor's integer scale factor.
// - Website data persists under $XDG_DATA_HOME/<identifier> and $XDG_CACHE_HOME/<identifier>,
//   cookies in cookies.sqlite there.
// - Script messages carry the main frame's address as their page address: WebKitGTK does
//   not say which frame posted. Values that are not strings are dropped.
// - Nothing is downloaded and no second window opens: new-window requests and undisplayable
//   responses are ignored, downloads are cancelled as they start.
// - Tray icons are Ayatana AppIndicators (StatusNotifierItem plus dbusmenu on the session
//   bus). The indicator protocol takes icon files only, so each icon is written as a PNG
//   into a private folder (mode 0700) under the user runtime folder and removed with the icon.
// - macOS shortcuts: Command maps to Control; a shortcut that also names Control gets Super
//   for it. Services and Hide Others have no counterpart and are left out of menus.

#include <memory>

#include "platform/app.h"

namespace platform::gtk {

// A builder whose run() initialises GTK, creates the windows and enters the GLib main loop.
std::unique_ptr<platform::AppBuilder> make_app_builder();

}  // namespace platform::gtk

#pragma once

// The window's decorations: its title bar in each title-bar style, and the window buttons.
// The buttons are always at the top-left, close, minimise, maximise, whatever the desktop's
// own button layout: pages drawn under an overlay title bar leave room for them there.

#include <gtk/gtk.h>

#include <string>

#include "platform/window_options.h"

namespace platform::gtk {

// The buttons the options allow, in their fixed order and place, as a GTK decoration layout
// ("close,minimize,maximize:" with all three).
std::string window_button_layout(bool minimizable, bool maximizable, bool closable);

// Gives `window` the title bar its options ask for; the overlay style's floating buttons go
// into `overlay`, above the page. Returns the widget set as the window's title bar, or
// nullptr when the window keeps the window manager's.
GtkWidget* build_decorations(GtkWindow* window, GtkOverlay* overlay, const WindowOptions& options);

// Has the window manager withhold, once `window` is realized, what its buttons do not offer:
// minimising and maximising as given here, closing as the window is deletable then.
void withhold_absent_functions(GtkWindow* window, bool minimizable, bool maximizable);

// The overlay style's floating window buttons in `overlay`, or nullptr: what else floats at
// the page's top-left (the menu bar) goes after their box.
GtkWidget* floating_window_buttons(GtkOverlay* overlay);

}  // namespace platform::gtk

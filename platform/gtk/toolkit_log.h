#pragma once

// The toolkit's own messages, with the one it writes for a fault of its own left out.

#include <glib.h>

namespace platform::gtk {

// Whether a message is the toolkit's complaint that it asked a seat that does not exist for
// its keyboard. GDK's Wayland backend asks the default seat for the keyboard whenever it needs
// the keymap (when the toolkit starts, for every shortcut and key), and a compositor without
// input devices (a headless or kiosk one) announces no seat at all: the message then says
// nothing about the program, and no user can act on it.
bool is_seatless_keymap_fault(const char* domain, GLogLevelFlags level, const char* message);

// Routes every log message of this process through GLib's default writer, except those above.
// Call it before the toolkit starts; later calls do nothing.
void install_toolkit_log_writer();

}  // namespace platform::gtk

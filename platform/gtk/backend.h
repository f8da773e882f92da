#pragma once

// The GTK 3 + WebKitGTK backend of the platform layer.

#include <memory>

#include "platform/app.h"

namespace platform::gtk {

// A builder whose run() initialises GTK, creates the windows and enters the GLib main loop.
std::unique_ptr<platform::AppBuilder> make_app_builder();

}  // namespace platform::gtk

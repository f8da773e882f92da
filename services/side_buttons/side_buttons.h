#pragma once

// The mouse's side buttons (3 back, 4 forward) over the web view: the shell takes their native
// presses and releases from the view and replays each in the page as a mouse event, which
// steps through the page's history on release unless the page prevents it.

#include <string>

#include "platform/app.h"

namespace services {

// For Handlers::other_mouse_button: evaluates the replay script for buttons 3 and 4 (and
// answers true); any other button is passed on to the view (false).
bool on_other_mouse_button(platform::App& app, platform::Webview& webview,
                           const platform::OtherMouseButton& press);

// The script that replays `press` in the page.
std::string side_button_script(const platform::OtherMouseButton& press, double screen_x,
                               double screen_y);

}  // namespace services

#pragma once

// The browser keys every page gets, for keys the page leaves alone: F5 and Ctrl+R reload,
// Ctrl+F finds in the page, and Alt+Left and Alt+Right step through the history as the side
// buttons do (decided in the page, history_keys.js: the engine never hands them back). A
// page that calls preventDefault() on the key down keeps the key.

#include <optional>
#include <string>

#include "platform/app.h"

namespace services {

// What the key does, or nothing for a key that is not one of these.
std::optional<platform::PageAction> page_key_action(const platform::KeyPress& key);

// The page script behind Alt+Left and Alt+Right, for every frame.
platform::PageScript history_keys_script();

// The handler for platform::Handlers::unused_key.
bool on_unused_key(platform::App& app, platform::Webview& webview, const platform::KeyPress& key);

}  // namespace services

#pragma once

// The setup hook: runs once at the ready event, after the main window exists.

#include <string>

#include "base/result.h"
#include "platform/app.h"

namespace shell {

// Places the main window, then builds the tray icon. Only the tray can fail it; placement
// is best-effort. Captures nothing: everything comes through `app`.
base::Result<void, std::string> setup(platform::App& app);

}  // namespace shell

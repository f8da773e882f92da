#pragma once

// The main window: the one window definition of the configuration record, and the
// translation of a definition into what the platform is told.

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/window_definition.h"
#include "platform/window_options.h"

namespace config {

// The label by which placement, the tray menu and the access policy reach the window.
inline constexpr std::string_view kMainWindowLabel = "main";

// Every field at the schema's default except size, size limits, title and title bar.
WindowDefinition main_window_definition();

// A definition field that no backend carries out, and why.
struct UnhonouredField {
  std::string_view name;
  std::string_view reason;
};

// Every field of WindowDefinition that window_options() does not carry, with the reason.
// `url` is not among them: the program resolves it into the start address.
std::span<const UnhonouredField> unhonoured_window_fields();

// The options a backend gets for `definition`. Fails, naming the field and the reason, when
// a field that no backend honours is set away from its default: it would be dropped without
// a word otherwise.
base::Result<platform::WindowOptions, std::string> window_options(const WindowDefinition& definition);

}  // namespace config

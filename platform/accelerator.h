#pragma once

// Keyboard shortcuts written as text, the way menus and pages write them: modifiers and one
// key joined by "+", for example "CmdOrCtrl+Shift+K".

#include <string>
#include <string_view>

#include "platform/menu.h"
#include "platform/types.h"

namespace platform {

// Modifier names, in any letter case: Shift; Control or Ctrl; Alt or Option; Command, Cmd,
// Super or Meta; CommandOrControl or CmdOrCtrl. Command and its aliases are stored as
// Modifier::Super, which is Command on macOS and Control on this desktop, so "CmdOrCtrl"
// means the same key as "Command" everywhere. The key is one letter (stored in lower case)
// or one digit. Anything else fails with a text that names the shortcut and what is wrong.
Result<Accelerator> parse_accelerator(std::string_view text);

// The text form again ("Command+Shift+K"), for what is shown to pages.
std::string accelerator_text(const Accelerator& accelerator);

}  // namespace platform

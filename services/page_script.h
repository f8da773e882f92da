#pragma once

// How a service's page script reaches the page: its embedded text with the bridge's names
// filled in, for the main frame only. The builder wraps it as every module script.

#include <string_view>

#include "platform/app.h"

namespace services {

// An embedded script always fills (tests/services checks every one); one that does not is a
// defect of the build, so the program stops with the reason instead of handing the page half
// a script.
platform::PageScript module_script(std::string_view text);

}  // namespace services

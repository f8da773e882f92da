#pragma once

// The one way this program writes text into a script: as a double-quoted JavaScript string
// literal. Quotes, backslashes and control characters are escaped, and every ill-formed UTF-8
// sequence becomes U+FFFD, so that any native text (a window title, a path, a page's own
// string) can be embedded without changing what the script does.

#include <string>
#include <string_view>

namespace base {

// `"..."`, quotes included.
std::string js_string_literal(std::string_view text);

}  // namespace base

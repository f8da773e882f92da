#pragma once

// The ways this program writes data into a script. Text goes as a double-quoted JavaScript string
// literal. Quotes, backslashes and control characters are escaped, and every ill-formed UTF-8
// sequence becomes U+FFFD, so that any native text (a window title, a path, a page's own
// string) can be embedded without changing what the script does.

#include <string>
#include <string_view>

namespace base {

// `"..."`, quotes included.
std::string js_string_literal(std::string_view text);

// Appends JSON text as a JavaScript expression of the value JSON.parse reads from it. JSON is
// JavaScript but for one member name: in an object literal, "__proto__" (however its letters
// are escaped) sets the object's prototype in place of making a member, and a second one makes
// the script fail. Such names are written as computed names (`["__proto__"]:`), which make a
// member; everything else is appended as it is, so the engine still reads a script that only
// passes the value with its JSON parser.
void append_json_as_js(std::string& script, std::string_view json);

// The blanks JSON allows between its tokens.
constexpr bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace base

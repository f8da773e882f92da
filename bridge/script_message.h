#pragma once

// The message-handler transport: reading a posted text into a Call, and writing replies as
// function calls in the page.

#include <string>
#include <vector>

#include "base/result.h"
#include "bridge/call.h"
#include "bridge/reply.h"
#include "platform/webview.h"

namespace bridge {

// The text is untrusted; the error describes why it is not a message, for the page's console.
base::Result<Call, std::string> parse_script_message(const platform::ScriptMessage& message);

// A reply goes to the page as one call of a fixed function body, with the callback id and
// the reply's JSON text as its arguments: the engine compiles the body once, where a script
// that wrote the values into its text would be compiled anew for every reply.
const std::string& reply_function_body();
// The arguments that hand `reply` to the callback of the call (success or error id).
std::vector<platform::ScriptArgument> reply_arguments(const Reply& reply, std::uint32_t callback,
                                                      std::uint32_t error);

// console.error(<text as a JSON string>), for a message the native side cannot read.
std::string console_error_script(const std::string& text);

}  // namespace bridge

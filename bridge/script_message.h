#pragma once

// The message-handler transport: reading a posted text into a Call, and writing replies as
// scripts for the page.

#include <string>

#include "base/result.h"
#include "bridge/call.h"
#include "bridge/reply.h"
#include "platform/webview.h"

namespace bridge {

// The text is untrusted; the error describes why it is not a message, for the page's console.
base::Result<Call, std::string> parse_script_message(const platform::ScriptMessage& message);

// JSON text as a page expression. Long objects and arrays go through JSON.parse of a string
// literal, which engines parse faster than the same text as a literal.
std::string json_expression(const std::string& json_text);

// The script that hands `reply` to the callback of the call (success or error id).
std::string reply_script(const Reply& reply, std::uint32_t callback, std::uint32_t error);

// console.error(<text as a JSON string>), for a message the native side cannot read.
std::string console_error_script(const std::string& text);

}  // namespace bridge

#pragma once

// The message-handler transport: reading a posted text into a Call, and writing replies as
// scripts for the page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/call.h"
#include "bridge/module.h"
#include "bridge/reply.h"
#include "platform/webview.h"

namespace bridge {

// The text is untrusted; the error describes why it is not a message, for the page's console.
// `form_of` tells how the command an identifier names takes its payload: a document is read
// here, once, and any other payload kept as text (so without `form_of`), taken out of the
// message's own text where it can be.
base::Result<Call, std::string> parse_script_message(platform::ScriptMessage message,
                                                     const PayloadFormOf& form_of = {});
// The same without the shortcut parse_script_message takes for texts laid out as the page's
// transport writes them: every text through the general JSON reader. The two agree on every
// text, result and error alike (the message fuzz target holds them to it).
base::Result<Call, std::string> parse_script_message_in_general(platform::ScriptMessage message);

// The script that hands `json_value` (JSON text) to the page's callback `id`:
// window.<bridge object>.<callback entry>([id,<value>]). One call of a member path with one
// JSON argument is a script the engine reads with its JSON parser, never compiling it, where
// any other text, or a fixed function body called with arguments, is compiled for every call.
std::string callback_script(std::uint32_t id, std::string_view json_value);
// Raw bytes as a JSON array of byte values, as the page receives them on this transport.
std::string byte_array_json(const Bytes& bytes);
// The scripts, in order, that hand `reply` to the callback of the call (success or error
// id): one, but for raw bytes of megabytes. Raw bytes go as base64 text to the bytes entry,
// every part but the last marked as followed by more; the entry gives the callback their
// byte values. Taken by value: the bytes go as soon as the scripts are written.
std::vector<std::string> reply_scripts(Reply reply, std::uint32_t callback, std::uint32_t error);

// console.error(<text as a JSON string>), for a message the native side cannot read.
std::string console_error_script(const std::string& text);

}  // namespace bridge

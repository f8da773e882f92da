#pragma once

// Literal names shared by the page scripts and the native side of the bridge. The page
// scripts receive them by substitution when they are built (bridge/page_scripts.cpp), so a
// name changes in one place.

#include <string_view>

namespace bridge::names {

// Page globals.
inline constexpr std::string_view kBridgeObject = "__QUORVANE_INTERNALS__";
inline constexpr std::string_view kShellFlag = "isQuorvane";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kEventPluginObject = "__QUORVANE_EVENT_PLUGIN_INTERNALS__";
// The bridge object's member that the native side calls with [callback id, value].
inline constexpr std::string_view kCallbackEntry = "__QUORVANE_CALLBACK__";
// The same for several [callback id, value] pairs at once, handed over in order.
inline constexpr std::string_view kCallbackBatchEntry = "__QUORVANE_CALLBACKS__";
// The same for raw bytes given as base64 text: the callback gets their array of byte values.
inline constexpr std::string_view kBytesCallbackEntry = "__QUORVANE_BYTES_CALLBACK__";
// The member called with [{ event, payload }, listener ids] to deliver an event.
inline constexpr std::string_view kEventEntry = "__QUORVANE_EVENT__";

// Transports.
inline constexpr std::string_view kScheme = "ipc";
inline constexpr std::string_view kMessageHandler = "ipc";
inline constexpr std::string_view kCallbackHeader = "Quorvane-Callback";
inline constexpr std::string_view kErrorHeader = "Quorvane-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Quorvane-Invoke-Key";
inline constexpr std::string_view kResponseStatusHeader = "Quorvane-Response";
inline constexpr std::string_view kChannelIdHeader = "Quorvane-Channel-Id";
// The field of a message-handler text that carries the invoke key.
inline constexpr std::string_view kInvokeKeyField = "__QUORVANE_INVOKE_KEY__";
// The method an object in a payload defines to say how it goes on the wire.
inline constexpr std::string_view kToWireMethod = "__QUORVANE_TO_WIRE__";

// Commands.
inline constexpr std::string_view kPluginPrefix = "plugin:";
inline constexpr std::string_view kChannelModule = "__QUORVANE_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "fetch";
inline constexpr std::string_view kChannelFetch = "plugin:__QUORVANE_CHANNEL__|fetch";
inline constexpr std::string_view kChannelArgumentPrefix = "__CHANNEL__:";

// The shell's own events.
inline constexpr std::string_view kEventPrefix = "quorvane://";

}  // namespace bridge::names

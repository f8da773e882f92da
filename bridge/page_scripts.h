#pragma once

// The page side of the bridge, built from the embedded .js files of bridge/page/ with the
// names of bridge/names.h and the run's invoke key and labels filled in. The files spell no
// name themselves: each is a "@@NAME@@" placeholder inside a double-quoted string.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/app.h"

namespace bridge::page {

struct ScriptValues {
  std::string invoke_key;
  std::string loopback_host;
  std::string window_label;
  std::string webview_label;
};

// The parts of the fourth script, in their order; joined, they are that script.
enum class CorePart { Pattern, Ipc, Core, Event };

// Scripts 1 to 4 of the injection order: flag and bridge object, transport, metadata, and
// pattern + ipc + core + event delivery.
base::Result<std::vector<platform::PageScript>, std::string> bridge_scripts(const ScriptValues& values);
base::Result<std::string, std::string> core_part(CorePart part, const ScriptValues& values);

// The functions the native side calls in the page, as function expressions to be followed
// by their JSON arguments in parentheses.
enum class PageFunction {
  Listen,        // (event, id, target, handlerId): stores a listener in the page registry
  ChannelBytes,  // (channelId, bytes, index): a small raw channel message
  ChannelFetch,  // (channelId, dataId, index): a channel message the page must fetch
};
// Filled once. Every embedded file fills (check_embedded_scripts() and its test say so).
const std::string& page_function(PageFunction function);

// Module page scripts (unwrapped; the builder wraps them), with the names filled in.
const std::string& event_module_script();
const std::string& path_module_script();

// Whether every embedded script fills; the error names the file and the placeholder.
base::Result<void, std::string> check_embedded_scripts();

// The names the scripts receive, as (placeholder, value): every page-visible name of
// bridge/names.h.
const std::vector<std::pair<std::string_view, std::string_view>>& names();

// `text` with every "@@NAME@@" placeholder replaced by its name (fill_names) or its name or
// run value (fill), each escaped for the inside of a double-quoted script string. A
// placeholder that names nothing is an error, not text left for the page.
base::Result<std::string, std::string> fill_names(std::string_view text);
base::Result<std::string, std::string> fill(std::string_view text, const ScriptValues& values);

}  // namespace bridge::page

#pragma once

// The page side of the bridge, built from the embedded .js files of bridge/page/ with the
// run's invoke key, names and labels filled in.

#include <string>
#include <string_view>
#include <vector>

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
std::vector<platform::PageScript> bridge_scripts(const ScriptValues& values);
std::string core_part(CorePart part, const ScriptValues& values);

// Module page scripts (unwrapped; the builder wraps them).
std::string_view event_module_script();
std::string_view path_module_script();

// `text` with every "@@NAME@@" placeholder replaced, each value escaped for the inside of a
// double-quoted script string.
std::string fill(std::string_view text, const ScriptValues& values);

}  // namespace bridge::page

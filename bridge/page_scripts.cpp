#include "bridge/page_scripts.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/names.h"
#include "bridge/reply.h"
#include "quorvane_bridge_embedded.h"

namespace bridge::page {

namespace {

// JSON string escaping is script string escaping; the quotes come from the script text.
std::string escaped(std::string_view value) {
  std::string quoted = to_json_text(nlohmann::json(std::string(value)));
  return quoted.substr(1, quoted.size() - 2);
}

platform::PageScript main_frame(std::string source) {
  return {std::move(source), platform::FrameScope::MainFrameOnly};
}

}  // namespace

std::string fill(std::string_view text, const ScriptValues& values) {
  const std::pair<std::string_view, std::string_view> substitutions[] = {
      {"@@INVOKE_KEY@@", values.invoke_key},
      {"@@LOOPBACK_HOST@@", values.loopback_host},
      {"@@WINDOW_LABEL@@", values.window_label},
      {"@@WEBVIEW_LABEL@@", values.webview_label},
      {"@@CHANNEL_FETCH@@", names::kChannelFetch},
      {"@@SCHEME@@", names::kScheme},
      {"@@CALLBACK_HEADER@@", names::kCallbackHeader},
      {"@@ERROR_HEADER@@", names::kErrorHeader},
      {"@@INVOKE_KEY_HEADER@@", names::kInvokeKeyHeader},
      {"@@RESPONSE_HEADER@@", names::kResponseStatusHeader},
      {"@@INVOKE_KEY_FIELD@@", names::kInvokeKeyField},
      {"@@TO_WIRE@@", names::kToWireMethod},
  };
  // One pass over the text, so that a value containing "@@" is never read as a placeholder.
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    if (text.compare(at, 2, "@@") == 0) {
      for (const auto& [from, to] : substitutions) {
        if (text.compare(at, from.size(), from) == 0) {
          out += escaped(to);
          at += from.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[at++];
  }
  return out;
}

std::string core_part(CorePart part, const ScriptValues& values) {
  switch (part) {
    case CorePart::Pattern: return fill(embedded::pattern_js_text(), values);
    case CorePart::Ipc: return fill(embedded::ipc_js_text(), values);
    case CorePart::Core: return fill(embedded::core_js_text(), values);
    case CorePart::Event: return fill(embedded::event_js_text(), values);
  }
  return {};
}

std::vector<platform::PageScript> bridge_scripts(const ScriptValues& values) {
  std::string core;
  for (auto part : {CorePart::Pattern, CorePart::Ipc, CorePart::Core, CorePart::Event})
    core += core_part(part, values) + "\n";
  return {
      main_frame(fill(embedded::init_js_text(), values)),
      main_frame(fill(embedded::transport_js_text(), values)),
      main_frame(fill(embedded::metadata_js_text(), values)),
      main_frame(std::move(core)),
  };
}

std::string_view event_module_script() { return embedded::event_module_js_text(); }
std::string_view path_module_script() { return embedded::path_module_js_text(); }

}  // namespace bridge::page

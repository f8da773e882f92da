#pragma once

// "plugin:webview|...": the web view queries and the developer tools toggle. The commands on
// one web view take an optional `label`; absent or empty means the calling web view.

#include <string_view>

#include "bridge/module.h"

namespace bridge::modules {

inline constexpr std::string_view kWebviewNotFoundText = "webview not found";

class WebviewModule final : public Module {
 public:
  WebviewModule();
};

}  // namespace bridge::modules

#pragma once

// The print override: the page's window.print() calls "plugin:webview|print" through the
// bridge and returns that call's promise, so the access policy decides, not the engine's own
// print dialog.

#include <string_view>
#include <vector>

#include "platform/app.h"

namespace services::print {

inline constexpr std::string_view kModuleName = "print";

class PrintModule final : public platform::ServiceModule {
 public:
  std::string_view name() const override { return kModuleName; }
  std::vector<platform::PageScript> page_scripts() const override;
};

std::string_view print_script();

}  // namespace services::print

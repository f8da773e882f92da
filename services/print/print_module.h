#pragma once

// The print override: the page's window.print() calls "plugin:webview|print" through the
// bridge and returns that call's promise, so the access policy decides, not the engine's own
// print dialog.

#include <string_view>
#include <vector>

#include "bridge/module.h"

namespace services::print {

inline constexpr std::string_view kModuleName = "print";

// A module of the bridge with no command of its own: its script calls other modules'.
class PrintModule final : public bridge::Module {
 public:
  PrintModule() : bridge::Module(std::string(kModuleName), {}) {}
  std::vector<platform::PageScript> page_scripts() const override;
};

std::string_view print_script();

}  // namespace services::print

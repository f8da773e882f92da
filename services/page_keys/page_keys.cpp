#include "services/page_keys/page_keys.h"

#include <array>

#include "quorvane_services_embedded.h"

namespace services {

namespace {

struct Binding {
  platform::KeyPress key;
  platform::PageAction action;
};

// Exactly these modifiers: Ctrl+Shift+R or Ctrl+Alt+F belong to whoever else wants them.
const std::array<Binding, 3> kBindings{{
    {{.key = "F5"}, platform::PageAction::Reload},
    {{.key = "r", .ctrl = true}, platform::PageAction::Reload},
    {{.key = "f", .ctrl = true}, platform::PageAction::FindInPage},
}};

}  // namespace

std::optional<platform::PageAction> page_key_action(const platform::KeyPress& key) {
  for (const Binding& binding : kBindings)
    if (binding.key == key) return binding.action;
  return std::nullopt;
}

platform::PageScript history_keys_script() {
  return {std::string(embedded::history_keys_js_text()), platform::FrameScope::AllFrames};
}

bool on_unused_key(platform::App&, platform::Webview& webview, const platform::KeyPress& key) {
  auto action = page_key_action(key);
  if (!action) return false;
  // A view that cannot do it now (already closing) has nothing to tell the user.
  (void)webview.perform(*action);
  return true;
}

}  // namespace services

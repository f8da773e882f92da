#include "services/side_buttons/side_buttons.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "quorvane_services_embedded.h"

namespace services {

namespace {

// Whole non-negative numbers, as the page's coordinates are.
long whole(double value) { return std::max(0L, static_cast<long>(std::floor(value))); }

// Where the window's content starts on the screen, logical; the origin when the backend
// cannot say.
std::pair<double, double> content_origin(platform::App& app, const platform::Webview& webview) {
  platform::Window* window = app.get_window(webview.window_label());
  if (window == nullptr) return {0, 0};
  auto position = window->inner_position();
  auto scale = window->scale_factor();
  if (!position.has_value() || !scale.has_value() || scale.value() <= 0) return {0, 0};
  return {position.value().x / scale.value(), position.value().y / scale.value()};
}

}  // namespace

std::string side_button_script(const platform::OtherMouseButton& press, double screen_x,
                               double screen_y) {
  const long x = whole(press.x);
  const long y = whole(press.y);
  const nlohmann::json fields = {
      {"type", press.kind == platform::OtherMouseButton::Kind::Press ? "mousedown" : "mouseup"},
      {"button", press.button},
      {"buttons", press.buttons},
      {"detail", press.click_count},
      {"x", x},
      {"y", y},
      {"screenX", whole(screen_x) + x},
      {"screenY", whole(screen_y) + y},
      {"ctrlKey", press.ctrl},
      {"metaKey", press.meta},
      {"shiftKey", press.shift},
      {"altKey", press.alt},
  };
  // Numbers and booleans only: JSON text is a script expression as it stands.
  return std::string(embedded::side_buttons_js_text()) + "(" + fields.dump() + ");";
}

bool on_other_mouse_button(platform::App& app, platform::Webview& webview,
                           const platform::OtherMouseButton& press) {
  if (press.button != 3 && press.button != 4) return false;
  auto [screen_x, screen_y] = content_origin(app, webview);
  // Not waited for; a failing script (no element under the pointer) takes no history step.
  (void)webview.evaluate_script(side_button_script(press, screen_x, screen_y));
  return true;
}

}  // namespace services

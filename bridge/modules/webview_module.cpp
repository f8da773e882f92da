#include "bridge/modules/webview_module.h"

#include "bridge/modules/geometry_json.h"
#include "platform/app.h"

namespace bridge::modules {

namespace {

using Json = nlohmann::json;

template <class T>
platform::Result<Json> geometry_reply(platform::Result<T> result) {
  if (!result.has_value()) return base::Unexpected{result.error()};
  return to_json(result.value());
}

}  // namespace

WebviewModule::WebviewModule() : Module("webview") {
  add_command("get_all_webviews", Execution::Immediate, [](Invocation i) {
    platform::App* app = i.context->app();
    Json list = Json::array();
    if (app != nullptr)
      for (platform::Window* window : app->windows())
        if (platform::Webview* webview = window->webview())
          list.push_back({{"label", webview->label()}, {"windowLabel", webview->window_label()}});
    i.reply_json(list);
  });
  add_operation("webview_position", [](platform::Webview& w) { return geometry_reply(w.position()); });
  add_operation("webview_size", [](platform::Webview& w) { return geometry_reply(w.size()); });
  add_operation("internal_toggle_devtools", [](platform::Webview& w) -> platform::Result<Json> {
    auto toggled = w.toggle_devtools();
    if (!toggled.has_value()) return base::Unexpected{toggled.error()};
    return Json(nullptr);
  });
}

void WebviewModule::add_operation(std::string command, Operation operation) {
  add_command(std::move(command), Execution::Immediate, [operation = std::move(operation)](Invocation i) {
    auto label = i.optional_arg<std::string>("label");
    if (!label.has_value()) return (void)i.reply_error(label.error().message);
    const std::string& name = label.value() && !label.value()->empty() ? *label.value() : i.webview_label;
    platform::App* app = i.context->app();
    platform::Webview* webview = app != nullptr ? app->get_webview(name) : nullptr;
    if (webview == nullptr) return (void)i.reply_error(kWebviewNotFoundText);
    auto result = operation(*webview);
    if (!result.has_value()) return (void)i.reply_error(result.error().message);
    i.reply_json(result.value());
  });
}

}  // namespace bridge::modules

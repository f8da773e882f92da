#include "bridge/modules/resources_module.h"

#include "platform/app.h"

namespace bridge::modules {

ResourcesModule::ResourcesModule() : Module("resources") {
  // Resource tables belong to the main thread, where calls are delivered.
  add_command("close", Execution::Immediate, [](Invocation i) { close(i); });
}

void ResourcesModule::close(const Invocation& invocation) {
  auto rid = invocation.arg<platform::ResourceId>("rid");
  if (!rid.has_value()) return (void)invocation.reply_error(rid.error().message);

  platform::App* app = invocation.context->app();
  bool closed = false;
  if (app != nullptr) {
    platform::Webview* webview = app->get_webview(invocation.webview_label);
    platform::Window* window = app->get_window(invocation.window_label);
    closed = (webview != nullptr && webview->resources().close(rid.value())) ||
             (window != nullptr && window->resources().close(rid.value())) ||
             app->resources().close(rid.value());
  }
  if (!closed)
    return (void)invocation.reply_error("The resource id " + std::to_string(rid.value()) + " is invalid.");
  invocation.reply_json(nullptr);
}

}  // namespace bridge::modules

/*
 * Finds and closes the native objects a page refers to by number, trying the tables of the calling
 * webview, its window and the application in turn. Both functions give the same error text for an
 * id that no table knows, and also when there is no application.
 */
#include "bridge/modules/resources_module.h"

#include "platform/app.h"

namespace bridge::modules {

base::Result<std::shared_ptr<platform::Resource>, std::string> find_resource(
    const Invocation& invocation, platform::ResourceId rid) {
  platform::App* app = invocation.context->app();
  std::shared_ptr<platform::Resource> resource;
  if (app != nullptr) {
    if (platform::Webview* webview = app->get_webview(invocation.webview_label))
      resource = webview->resources().get(rid);
    // Each later table is asked only while nothing has been found.
    if (!resource)
      if (platform::Window* window = app->get_window(invocation.window_label))
        resource = window->resources().get(rid);
    if (!resource) resource = app->resources().get(rid);
  }
  if (!resource) return base::Unexpected{"The resource id " + std::to_string(rid) + " is invalid."};
  // The caller shares ownership, so the object outlives its table entry for as long as the caller
  // keeps this pointer.
  return resource;
}

// Resource tables belong to the main thread, where calls are delivered.
ResourcesModule::ResourcesModule()
    : Module("resources",
             {{"close", Execution::Immediate, {{"rid", ArgType::Unsigned32}}, [](Invocation i) {
                 close(i);
               }}}) {}

void ResourcesModule::close(const Invocation& invocation) {
  const platform::ResourceId rid = invocation.args.get<std::uint32_t>("rid");
  platform::App* app = invocation.context->app();
  bool closed = false;
  if (app != nullptr) {
    platform::Webview* webview = app->get_webview(invocation.webview_label);
    platform::Window* window = app->get_window(invocation.window_label);
    // The || chain stops at the first table that closes the id, so one call closes at most one
    // entry.
    closed = (webview != nullptr && webview->resources().close(rid)) ||
             (window != nullptr && window->resources().close(rid)) || app->resources().close(rid);
  }
  if (!closed)
    return (void)invocation.reply_error("The resource id " + std::to_string(rid) + " is invalid.");
  invocation.reply_json(nullptr);
}

}  // namespace bridge::modules

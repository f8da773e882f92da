/*
 * Answers page calls that list the web views, report one's position or size, or toggle its
 * developer tools. The commands on one web view come from a shared factory that resolves the
 * label, finds the web view, runs the operation and turns its result into a JSON reply or an error
 * text. The list command is written out by itself because it has no target.
 */
#include "bridge/modules/webview_module.h"

#include <functional>
#include <string>

#include "bridge/modules/geometry_json.h"
#include "platform/app.h"

namespace bridge::modules {

namespace {

using Json = nlohmann::json;

// An error passes through as it is; a value goes to the to_json overload that accepts T, so a new
// T needs such an overload.
template <class T>
platform::Result<Json> geometry_reply(platform::Result<T> result) {
  if (!result.has_value()) return base::Unexpected{result.error()};
  return to_json(result.value());
}

using Operation = std::function<platform::Result<Json>(platform::Webview&)>;

// Runs at once on the delivering (main) thread, which web views belong to.
Command operation_command(std::string name, Operation operation) {
  return {std::move(name),
          Execution::Immediate,
          {{"label", ArgType::String, Presence::Optional}},
          [operation = std::move(operation)](Invocation i) {
            const auto* label = i.args.find<std::string>("label");
            // For a call from web view "main", a label of "" and no label at all both give "main".
            const std::string& name = label != nullptr && !label->empty() ? *label : i.webview_label;
            platform::App* app = i.context->app();
            platform::Webview* webview = app != nullptr ? app->get_webview(name) : nullptr;
            // A missing application and an unknown label get the same reply.
            if (webview == nullptr) return (void)i.reply_error(kWebviewNotFoundText);
            auto result = operation(*webview);
            if (!result.has_value()) return (void)i.reply_error(result.error().message);
            i.reply_json(result.value());
          }};
}

}  // namespace

WebviewModule::WebviewModule()
    : Module("webview",
             {
                 {"get_all_webviews",
                  Execution::Immediate,
                  {},
                  [](Invocation i) {
                    platform::App* app = i.context->app();
                    // Made an array from the start, because an untouched Json would reach the page
                    // as null. Without an application the reply is [], and windows without a web
                    // view are skipped.
                    Json list = Json::array();
                    if (app != nullptr)
                      for (platform::Window* window : app->windows())
                        if (platform::Webview* webview = window->webview())
                          list.push_back(
                              {{"label", webview->label()}, {"windowLabel", webview->window_label()}});
                    i.reply_json(list);
                  }},
                 operation_command("webview_position",
                                   [](platform::Webview& w) { return geometry_reply(w.position()); }),
                 operation_command("webview_size",
                                   [](platform::Webview& w) { return geometry_reply(w.size()); }),
                 operation_command("internal_toggle_devtools",
                                   [](platform::Webview& w) -> platform::Result<Json> {
                                     auto toggled = w.toggle_devtools();
                                     // The toggle yields no value of its own, so success is
                                     // reported as null.
                                     if (!toggled.has_value()) return base::Unexpected{toggled.error()};
                                     return Json(nullptr);
                                   }),
             }) {}

}  // namespace bridge::modules

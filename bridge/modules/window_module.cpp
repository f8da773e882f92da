#include "bridge/modules/window_module.h"

#include <memory>
#include <optional>
#include <vector>

#include "bridge/modules/geometry_json.h"
#include "platform/app.h"

namespace bridge::modules {

namespace {

using platform::Window;
using Json = nlohmann::json;

// The label the command names, or the calling window's.
base::Result<std::string, ArgumentError> target_label(const Invocation& invocation) {
  auto label = invocation.optional_arg<std::string>("label");
  if (!label.has_value()) return base::Unexpected{label.error()};
  if (!label.value() || label.value()->empty()) return invocation.window_label;
  return *label.value();
}

template <class T, class Convert>
platform::Result<Json> to_reply(platform::Result<T> result, Convert convert) {
  if (!result.has_value()) return base::Unexpected{result.error()};
  return convert(result.value());
}

template <class T>
platform::Result<Json> to_reply(platform::Result<T> result) {
  return to_reply(std::move(result), [](const T& value) { return Json(value); });
}

platform::Result<Json> monitors_reply(platform::Result<std::vector<platform::Monitor>> result) {
  return to_reply(std::move(result), [](const std::vector<platform::Monitor>& monitors) {
    Json list = Json::array();
    for (const auto& monitor : monitors) list.push_back(to_json(monitor));
    return list;
  });
}

platform::Result<Json> monitor_reply(platform::Result<std::optional<platform::Monitor>> result) {
  return to_reply(std::move(result), [](const std::optional<platform::Monitor>& m) { return to_json(m); });
}

template <class T>
platform::Result<Json> geometry_reply(platform::Result<T> result) {
  return to_reply(std::move(result), [](const T& value) { return to_json(value); });
}

}  // namespace

WindowModule::WindowModule() : Module("window") {
  add_query("available_monitors", [](Window& w, const Invocation&) { return monitors_reply(w.available_monitors()); });
  add_query("current_monitor", [](Window& w, const Invocation&) { return monitor_reply(w.current_monitor()); });
  add_query("primary_monitor", [](Window& w, const Invocation&) { return monitor_reply(w.primary_monitor()); });
  add_query("monitor_from_point", [](Window& w, const Invocation& i) -> platform::Result<Json> {
    auto x = i.arg<double>("x");
    if (!x.has_value()) return platform::fail(x.error().message);
    auto y = i.arg<double>("y");
    if (!y.has_value()) return platform::fail(y.error().message);
    return monitor_reply(w.monitor_from_point(x.value(), y.value()));
  });
  add_query("cursor_position", [](Window& w, const Invocation&) { return geometry_reply(w.cursor_position()); });
  add_query("scale_factor", [](Window& w, const Invocation&) { return to_reply(w.scale_factor()); });
  add_query("inner_position", [](Window& w, const Invocation&) { return geometry_reply(w.inner_position()); });
  add_query("outer_position", [](Window& w, const Invocation&) { return geometry_reply(w.outer_position()); });
  add_query("inner_size", [](Window& w, const Invocation&) { return geometry_reply(w.inner_size()); });
  add_query("outer_size", [](Window& w, const Invocation&) { return geometry_reply(w.outer_size()); });
  add_query("title", [](Window& w, const Invocation&) { return to_reply(w.title()); });
  add_query("theme", [](Window& w, const Invocation&) {
    return to_reply(w.theme(), [](platform::Theme theme) { return to_json(theme); });
  });

  struct Flag {
    const char* command;
    platform::Result<bool> (Window::*read)() const;
  };
  static constexpr Flag kFlags[] = {
      {"is_visible", &Window::is_visible},         {"is_focused", &Window::is_focused},
      {"is_maximized", &Window::is_maximized},     {"is_minimized", &Window::is_minimized},
      {"is_fullscreen", &Window::is_fullscreen},   {"is_resizable", &Window::is_resizable},
      {"is_decorated", &Window::is_decorated},     {"is_closable", &Window::is_closable},
      {"is_maximizable", &Window::is_maximizable}, {"is_minimizable", &Window::is_minimizable},
      {"is_always_on_top", &Window::is_always_on_top}, {"is_enabled", &Window::is_enabled},
  };
  for (const Flag& flag : kFlags)
    add_query(flag.command, [read = flag.read](Window& w, const Invocation&) { return to_reply((w.*read)()); });

  // Every window of the application, not one of them: no `label`.
  add_command("get_all_windows", Execution::Immediate, [](Invocation i) {
    platform::App* app = i.context->app();
    Json labels = Json::array();
    if (app != nullptr)
      for (Window* window : app->windows()) labels.push_back(window->label());
    i.reply_json(labels);
  });

  add_action("set_focus", [](Window& w) { return w.set_focus(); });
  add_action("start_dragging", [](Window& w) { return w.start_dragging(); });
  add_action("internal_toggle_maximize", [](Window& w) -> platform::Result<void> {
    auto resizable = w.is_resizable();
    if (!resizable.has_value()) return base::Unexpected{resizable.error()};
    // A window the user cannot resize keeps its size.
    if (!resizable.value()) return {};
    auto maximized = w.is_maximized();
    if (!maximized.has_value()) return base::Unexpected{maximized.error()};
    return maximized.value() ? w.unmaximize() : w.maximize();
  });
}

void WindowModule::add_query(std::string command, Query query) {
  add_command(std::move(command), Execution::Immediate, [query = std::move(query)](Invocation i) {
    auto label = target_label(i);
    if (!label.has_value()) return (void)i.reply_error(label.error().message);
    platform::App* app = i.context->app();
    Window* window = app != nullptr ? app->get_window(label.value()) : nullptr;
    if (window == nullptr) return (void)i.reply_error(kWindowNotFoundText);
    auto result = query(*window, i);
    if (!result.has_value()) return (void)i.reply_error(result.error().message);
    i.reply_json(result.value());
  });
}

void WindowModule::add_action(std::string command, Action action) {
  add_command(std::move(command), Execution::Task, [action = std::move(action)](Invocation i) {
    auto label = target_label(i);
    if (!label.has_value()) return (void)i.reply_error(label.error().message);
    platform::App* app = i.context->app();
    if (app == nullptr) return (void)i.reply_error(kWindowNotFoundText);
    // Shared so that the reply can still be sent here when the loop refuses the task.
    auto invocation = std::make_shared<const Invocation>(std::move(i));
    const bool posted = app->post([app, invocation, action, label = std::move(label).value()] {
      Window* window = app->get_window(label);
      if (window == nullptr) return (void)invocation->reply_error(kWindowNotFoundText);
      auto done = action(*window);
      if (!done.has_value()) return (void)invocation->reply_error(done.error().message);
      invocation->reply_json(nullptr);
    });
    if (!posted) invocation->reply_error("the application no longer takes window requests");
  });
}

}  // namespace bridge::modules

/*
 * Answers page calls about windows with two kinds of command. Queries find the window and reply
 * inside the handler; actions run as tasks and post the window work to the application, and the
 * posted work sends the reply. Both choose their window by label in the same way and report a
 * missing one with the same text. Small converters turn platform results into JSON results, and a
 * table of getters supplies the yes/no queries.
 */
#include "bridge/modules/window_module.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/modules/geometry_json.h"
#include "platform/app.h"

namespace bridge::modules {

namespace {

using platform::Window;
using Json = nlohmann::json;

constexpr Arg kLabelArg{"label", ArgType::String, Presence::Optional};

// The label the command names, or the calling window's.
const std::string& target_label(const Invocation& invocation) {
  // The returned reference belongs to the invocation, so a caller that moves the invocation away
  // must copy the label first, as action_command does.
  const auto* label = invocation.args.find<std::string>("label");
  return label == nullptr || label->empty() ? invocation.window_label : *label;
}

using Query = std::function<platform::Result<Json>(Window&, const Invocation&)>;
using Action = std::function<platform::Result<void>(Window&)>;

// Runs at once on the delivering (main) thread.
Command query_command(std::string name, Query query, std::vector<Arg> more_args = {}) {
  // The label comes first and the query's own arguments follow, so monitor_from_point accepts
  // label, x and y.
  std::vector<Arg> args{kLabelArg};
  args.insert(args.end(), more_args.begin(), more_args.end());
  return {std::move(name), Execution::Immediate, std::move(args),
          [query = std::move(query)](Invocation i) {
            platform::App* app = i.context->app();
            Window* window = app != nullptr ? app->get_window(target_label(i)) : nullptr;
            if (window == nullptr) return (void)i.reply_error(kWindowNotFoundText);
            // The query also gets the invocation, because one with further arguments reads them
            // from there.
            auto result = query(*window, i);
            if (!result.has_value()) return (void)i.reply_error(result.error().message);
            i.reply_json(result.value());
          }};
}

// Runs as a task that hands the window work to the main thread.
Command action_command(std::string name, Action action) {
  return {std::move(name), Execution::Task, {kLabelArg}, [action = std::move(action)](Invocation i) {
            platform::App* app = i.context->app();
            if (app == nullptr) return (void)i.reply_error(kWindowNotFoundText);
            // Copied while `i` is still intact: target_label returns a reference, and the next
            // statement moves `i` away.
            std::string label = target_label(i);
            // Shared so that the reply can still be sent here when the loop refuses the task.
            auto invocation = std::make_shared<const Invocation>(std::move(i));
            // The window is looked up by label when the task runs, not here, because it may close
            // in between and a pointer taken now would then dangle. `action` is copied into the
            // task, not moved, so that the command can be called again. The raw `app` pointer
            // relies on the application outliving the tasks it accepts.
            const bool posted = app->post([app, invocation, action, label = std::move(label)] {
              Window* window = app->get_window(label);
              if (window == nullptr) return (void)invocation->reply_error(kWindowNotFoundText);
              auto done = action(*window);
              // An action has no value to return, so the page gets null on success and the
              // platform's message on failure.
              if (!done.has_value()) return (void)invocation->reply_error(done.error().message);
              invocation->reply_json(nullptr);
            });
            // The posted lambda sends the reply when the task is accepted; this line answers only
            // the refused case, so that the page's call does not stay open.
            if (!posted) invocation->reply_error("the application no longer takes window requests");
          }};
}

// The base of the other converters: an error skips `convert` and passes through, and a value
// becomes whatever JSON `convert` makes of it.
template <class T, class Convert>
platform::Result<Json> to_reply(platform::Result<T> result, Convert convert) {
  if (!result.has_value()) return base::Unexpected{result.error()};
  return convert(result.value());
}

// For values that Json can be constructed from directly, such as the bool of the flag queries.
// Types that need a to_json function go through geometry_reply or bring their own converter.
template <class T>
platform::Result<Json> to_reply(platform::Result<T> result) {
  return to_reply(std::move(result), [](const T& value) { return Json(value); });
}

platform::Result<Json> monitors_reply(platform::Result<std::vector<platform::Monitor>> result) {
  return to_reply(std::move(result), [](const std::vector<platform::Monitor>& monitors) {
    // Starts as an array so that an empty monitor list gives [] and not null.
    Json list = Json::array();
    for (const auto& monitor : monitors) list.push_back(to_json(monitor));
    return list;
  });
}

// Finding no monitor is a success, not an error: the empty optional is handed to to_json like a
// filled one.
platform::Result<Json> monitor_reply(platform::Result<std::optional<platform::Monitor>> result) {
  return to_reply(std::move(result),
                  [](const std::optional<platform::Monitor>& m) { return to_json(m); });
}

template <class T>
platform::Result<Json> geometry_reply(platform::Result<T> result) {
  return to_reply(std::move(result), [](const T& value) { return to_json(value); });
}

// Pairs a command name with the Window getter that answers it. Only const getters without
// arguments that return platform::Result<bool> fit.
struct Flag {
  const char* command;
  platform::Result<bool> (Window::*read)() const;
};
// The loop at the end of window_commands() turns each row into a query command, so a further
// yes/no query needs only a row here.
constexpr Flag kFlags[] = {
    {"is_visible", &Window::is_visible},
    {"is_focused", &Window::is_focused},
    {"is_maximized", &Window::is_maximized},
    {"is_minimized", &Window::is_minimized},
    {"is_fullscreen", &Window::is_fullscreen},
    {"is_resizable", &Window::is_resizable},
    {"is_decorated", &Window::is_decorated},
    {"is_closable", &Window::is_closable},
    {"is_maximizable", &Window::is_maximizable},
    {"is_minimizable", &Window::is_minimizable},
    {"is_always_on_top", &Window::is_always_on_top},
    {"is_enabled", &Window::is_enabled},
};

std::vector<Command> window_commands() {
  std::vector<Command> commands{
      query_command("available_monitors",
                    [](Window& w, const Invocation&) { return monitors_reply(w.available_monitors()); }),
      query_command("current_monitor",
                    [](Window& w, const Invocation&) { return monitor_reply(w.current_monitor()); }),
      query_command("primary_monitor",
                    [](Window& w, const Invocation&) { return monitor_reply(w.primary_monitor()); }),
      query_command("monitor_from_point",
                    [](Window& w, const Invocation& i) {
                      // The names and types read here must match the argument list that follows
                      // the lambda.
                      return monitor_reply(
                          w.monitor_from_point(i.args.get<double>("x"), i.args.get<double>("y")));
                    },
                    {{"x", ArgType::Number}, {"y", ArgType::Number}}),
      query_command("cursor_position",
                    [](Window& w, const Invocation&) { return geometry_reply(w.cursor_position()); }),
      query_command("scale_factor",
                    [](Window& w, const Invocation&) { return to_reply(w.scale_factor()); }),
      query_command("inner_position",
                    [](Window& w, const Invocation&) { return geometry_reply(w.inner_position()); }),
      query_command("outer_position",
                    [](Window& w, const Invocation&) { return geometry_reply(w.outer_position()); }),
      query_command("inner_size",
                    [](Window& w, const Invocation&) { return geometry_reply(w.inner_size()); }),
      query_command("outer_size",
                    [](Window& w, const Invocation&) { return geometry_reply(w.outer_size()); }),
      query_command("title", [](Window& w, const Invocation&) { return to_reply(w.title()); }),
      query_command("theme",
                    [](Window& w, const Invocation&) {
                      return to_reply(w.theme(), [](platform::Theme theme) { return to_json(theme); });
                    }),
      // Every window of the application, not one of them: no `label`.
      {"get_all_windows",
       Execution::Immediate,
       {},
       [](Invocation i) {
         platform::App* app = i.context->app();
         // Without an application the page gets an empty array, not the "window not found" error.
         Json labels = Json::array();
         if (app != nullptr)
           for (Window* window : app->windows()) labels.push_back(window->label());
         i.reply_json(labels);
       }},
      action_command("set_focus", [](Window& w) { return w.set_focus(); }),
      action_command("start_dragging", [](Window& w) { return w.start_dragging(); }),
      action_command("internal_toggle_maximize",
                     [](Window& w) -> platform::Result<void> {
                       // Both states are read before anything changes, and a failed read ends the
                       // action with its error. A window that is not resizable returns success
                       // untouched, so the page gets the same null as after a real toggle. With
                       // resizable true and maximized true, the window is unmaximized.
                       auto resizable = w.is_resizable();
                       if (!resizable.has_value()) return base::Unexpected{resizable.error()};
                       // A window the user cannot resize keeps its size.
                       if (!resizable.value()) return {};
                       auto maximized = w.is_maximized();
                       if (!maximized.has_value()) return base::Unexpected{maximized.error()};
                       return maximized.value() ? w.unmaximize() : w.maximize();
                     }),
  };
  // The member pointer is copied into each lambda, so the stored command does not depend on the
  // loop variable.
  for (const Flag& flag : kFlags)
    commands.push_back(query_command(flag.command, [read = flag.read](Window& w, const Invocation&) {
      return to_reply((w.*read)());
    }));
  return commands;
}

}  // namespace

// The name given here is the part that pages write between "plugin:" and "|".
WindowModule::WindowModule() : Module("window", window_commands()) {}

}  // namespace bridge::modules

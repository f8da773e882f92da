#include "shell/run.h"

#include <pthread.h>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "base/os_error.h"
#include "bridge/bridge.h"
#include "config/app_menu.h"
#include "config/build_settings.h"
#include "config/content_scheme.h"
#include "config/window.h"
#include "shell/context_menu.h"
#include "shell/modules.h"
#include "shell/page_keys.h"
#include "shell/recovery/page_moves.h"
#include "shell/setup.h"
#include "shell/side_buttons.h"
#include "shell/site_permissions.h"
#include "shell/tray.h"

namespace shell {

namespace {

void report(std::ostream& errors, std::string_view message) {
  errors << message << '\n';
  errors.flush();
}

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  // Named from inside, before the body runs, so that the body already sees its name.
  pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

base::Result<void, std::string> run_on_posix_thread(const ThreadSpec& thread,
                                                    std::function<void()> body) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) return base::Unexpected{base::os_error_text(error)};
  if (int error = pthread_attr_setstacksize(&attributes, thread.stack_size)) {
    pthread_attr_destroy(&attributes);
    return base::Unexpected{base::os_error_text(error)};
  }
  ThreadStart start{std::string(thread.name), std::move(body)};
  pthread_t handle;
  int error = pthread_create(&handle, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (error) return base::Unexpected{base::os_error_text(error)};
  // Joining a joinable thread of our own cannot fail.
  pthread_join(handle, nullptr);
  return {};
}

base::Result<platform::AppConfig, std::string> app_config_from(const config::AppContext& context) {
  const config::ConfigurationRecord& record = context.configuration();
  platform::AppConfig app;
  app.product_name = record.product_name;
  // A second launch raises this one's window instead of opening another.
  app.instances = platform::Instances::Single;
  // The desktop entry's actions (a launcher's menu) do what the tray's items do: the tray's
  // selection handler gets them as selections of the same ids.
  for (const platform::MenuEntry& entry : tray_menu().entries)
    if (const auto* item = std::get_if<platform::MenuItem>(&entry)) app.desktop_actions.push_back(item->id);
  app.version = record.version;
  app.identifier = record.identifier;
  for (const config::WindowDefinition& definition : record.windows) {
    auto options = config::window_options(definition);
    if (!options.has_value()) return base::Unexpected{std::move(options).error()};
    auto address = context.resolve_start_address(definition.url);
    if (!address.has_value())
      return base::Unexpected{"window \"" + definition.label +
                              "\": " + std::move(address).error().message};
    app.windows.push_back({std::move(options).value(), address.value().href()});
  }
  const config::WindowIcon& icon = context.default_window_icon();
  auto image = platform::Image::from_rgba(icon.rgba, icon.width, icon.height);
  if (!image.has_value())
    return base::Unexpected{"window icon: " + std::move(image).error().message};
  app.window_icon = std::move(image).value();
  // The standard menu bar goes in with the configuration, so the builder installs it before
  // the windows exist and the setup hook runs.
  auto menu = config::default_menu_bar(config::app_menu_source(context), config::process_menu_ids());
  if (!menu.has_value()) return base::Unexpected{"the application menu: " + std::move(menu).error()};
  app.menu = std::move(menu).value();
  return app;
}

int run(platform::AppBuilder& builder, const RunOptions& options) {
  std::ostream& errors = *options.error_stream;

  // The key is drawn with the application; the bridge gets it before the builder runs.
  auto key = InvokeKey::draw(options.random);
  if (!key.has_value()) {
    report(errors, "unable to draw the invoke key: " + key.error());
    return kExitFatal;
  }

  builder.set_setup(setup);

  std::optional<base::Result<ProgramContext, config::ContextError>> made;
  auto started = options.start_thread(
      ThreadSpec{kContextThreadName, kContextThreadStackSize}, [&] {
        auto context = options.make_context();
        // The factory's own report goes out from its thread, before the main thread's line.
        if (!context.has_value()) report(errors, context.error().message);
        made.emplace(std::move(context));
      });
  if (!started.has_value()) {
    report(errors, "unable to create thread with 8MiB stack: " + started.error());
    return kExitFatal;
  }
  if (!made || !made->has_value()) {
    report(errors, "the generated context failed during creation");
    return kExitFatal;
  }
  const ProgramContext program = std::move(*made).value();
  const config::AppContext& context = program.context;

  auto app_config = app_config_from(context);
  if (!app_config.has_value()) {
    report(errors, "an error occurred while running the application: " + app_config.error());
    return kExitFatal;
  }

  // The bridge's scripts come first in every page, so it is installed before anything else
  // adds page scripts, and after it has been given the modules whose commands it dispatches.
  bridge::Bridge bridge(*program.policy, key.value().text(),
                        std::string(config::build::kLoopbackHost));
  for (auto& module : program_modules(context, bridge.event_registry(), bridge.menu_followers(), options.opener_programs))
    bridge.add_module(std::move(module));
  // Before the bridge's: they add no page script, and the link-click script stays last.
  for (auto& service : program_services()) builder.register_service(std::move(service));
  if (auto installed = bridge.install(builder); !installed.has_value()) {
    report(errors, "an error occurred while running the application: page script " + installed.error());
    return kExitFatal;
  }
  builder.add_page_script(history_keys_script());
  builder.register_uri_scheme(
      std::string(config::kContentScheme.scheme),
      [&context](platform::SchemeRequest request, platform::SchemeResponder respond) {
        respond(config::answer_content_request(context, request.url));
      });
  recovery::Recovery recovery(context.configuration().product_name, options.clock,
                              [&bridge](const std::string& label) { bridge.forget_page(label); });
  builder.register_uri_scheme(
      std::string(recovery::kScheme),
      [&recovery](platform::SchemeRequest request, platform::SchemeResponder respond) {
        respond(recovery.answer(request));
      });
  SitePermissions permissions(bridge::acl::baked_remote_patterns(program_policy_settings(context)));
  app_config.value().notification_origins = permissions.exact_origins();
  // The window's title bar is the page's: on the shell's page too the window can be moved.
  recovery::PageMoves page_moves;
  page_moves.register_with(builder);
  DesktopActions desktop_actions;
  const std::string main_window = app_config.value().windows.empty()
                                      ? std::string()
                                      : app_config.value().windows.front().options.label;
  builder.set_handlers({
      .window_event = [&bridge](platform::App& app, platform::Window& window,
                                const platform::WindowEvent& event) {
        return bridge.on_window_event(app, window, event);
      },
      .other_mouse_button = on_other_mouse_button,
      .page_load = [&bridge, &recovery, &desktop_actions](platform::App& app, platform::Webview& webview) {
        bridge.on_page_load(webview);
        recovery.on_page_load(webview);
        desktop_actions.on_page_load(app, webview);
      },
      .load_failed = [&recovery](platform::App& app, platform::Webview& webview,
                                 const platform::LoadFailure& failure) {
        recovery.on_load_failed(app, webview, failure);
      },
      .web_content_ended = [&recovery](platform::App& app, platform::Webview& webview,
                                       const platform::WebContentEnded& ended) {
        recovery.on_web_content_ended(app, webview, ended);
      },
      .launched_again = [main_window](platform::App& app) {
        // Shown, unminimised and in front: where the user expected a new window.
        if (platform::Window* window = app.get_window(main_window)) (void)window->show();
      },
      .network_changed = [&recovery](platform::App& app) { recovery.on_network_changed(app); },
      .desktop_action = [&desktop_actions](platform::App& app, const std::string& action) {
        desktop_actions.on_action(app, action);
      },
      .context_menu = [rule = ContextMenuRule(*program.policy, options.opener_programs),
                       shown = options.context_menu_shown](platform::App& app, platform::Webview& webview,
                                                            const platform::ContextMenuRequest& request) {
        std::vector<platform::ContextMenuEntry> entries = rule(app, webview, request);
        if (shown) shown(request, entries);
        return entries;
      },
      .unused_key = on_unused_key,
      .permission_request = [&permissions](platform::App&, platform::Webview&,
                                           const platform::PermissionRequest& request) {
        return permissions.decide(request);
      },
      .permission_answered = [&permissions](platform::App&, platform::Webview&,
                                            const platform::PermissionRequest& request, bool allowed) {
        permissions.answered(request, allowed);
      },
  });
  if (options.before_run) options.before_run(builder, context, key.value());

  auto ended = builder.run(std::move(app_config).value());
  // Replies of tasks that outlive the loop have nowhere to go.
  bridge.detach();
  if (ended.has_value()) return ended.value();
  const platform::RunError& error = ended.error();
  switch (error.kind) {
    case platform::RunError::Kind::Setup:
      report(errors, "Failed to setup app: error encountered during setup hook: " + error.message);
      break;
    case platform::RunError::Kind::Shell:
      report(errors, "an error occurred while running the application: " + error.message);
      break;
  }
  return kExitFatal;
}

}  // namespace shell

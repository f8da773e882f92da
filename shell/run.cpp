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
#include "services/context_menu/context_menu.h"
#include "services/page_keys/page_keys.h"
#include "services/recovery/page_moves.h"
#include "services/side_buttons/side_buttons.h"
#include "services/site_permissions/site_permissions.h"
#include "shell/modules.h"
#include "shell/placement.h"
#include "shell/setup.h"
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
    if (const auto* item = std::get_if<platform::MenuItem>(&entry))
      app.desktop_actions.push_back(item->id);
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
  if (!image.has_value()) return base::Unexpected{"window icon: " + std::move(image).error().message};
  app.window_icon = std::move(image).value();
  // The standard menu bar goes in with the configuration, so the builder installs it before
  // the windows exist and the setup hook runs.
  auto menu = config::default_menu_bar(config::app_menu_source(context), config::process_menu_ids());
  if (!menu.has_value()) return base::Unexpected{"the application menu: " + std::move(menu).error()};
  app.menu = std::move(menu).value();
  return app;
}

namespace {

// Each start-up step below either hands back what it made or has already reported why the
// program cannot start; `run` then ends with kExitFatal.

// The key is drawn with the application; the bridge gets it before the builder runs.
std::optional<InvokeKey> draw_key(const RunOptions& options, std::ostream& errors) {
  auto key = InvokeKey::draw(options.random);
  if (!key.has_value()) {
    report(errors, "unable to draw the invoke key: " + key.error());
    return std::nullopt;
  }
  return std::move(key).value();
}

// The context and its access policy, made on a thread of their own.
std::optional<ProgramContext> build_context(const RunOptions& options, std::ostream& errors) {
  std::optional<base::Result<ProgramContext, config::ContextError>> made;
  auto started = options.start_thread(ThreadSpec{kContextThreadName, kContextThreadStackSize}, [&] {
    auto context = options.make_context();
    // The factory's own report goes out from its thread, before the main thread's line.
    if (!context.has_value()) report(errors, context.error().message);
    made.emplace(std::move(context));
  });
  if (!started.has_value()) {
    report(errors, "unable to create thread with 8MiB stack: " + started.error());
    return std::nullopt;
  }
  if (!made || !made->has_value()) {
    report(errors, "the generated context failed during creation");
    return std::nullopt;
  }
  return std::move(*made).value();
}

std::optional<platform::AppConfig> build_app_config(const config::AppContext& context,
                                                    std::ostream& errors) {
  auto app_config = app_config_from(context);
  if (!app_config.has_value()) {
    report(errors, "an error occurred while running the application: " + app_config.error());
    return std::nullopt;
  }
  return std::move(app_config).value();
}

// The bridge's scripts come first in every page, so it is installed before anything else
// adds page scripts, and after it has been given the modules whose commands it dispatches.
bool install_bridge(platform::AppBuilder& builder, bridge::Bridge& bridge,
                    const config::AppContext& context, const RunOptions& options, std::ostream& errors) {
  for (auto& module : program_modules(context, bridge.event_registry(), bridge.menu_followers(),
                                      options.opener_programs))
    bridge.add_module(std::move(module));
  // Before the bridge's: they add no page script, and the link-click script stays last.
  for (auto& service : program_services()) builder.register_service(std::move(service));
  if (auto installed = bridge.install(builder); !installed.has_value()) {
    report(errors, "an error occurred while running the application: page script " + installed.error());
    return false;
  }
  builder.add_page_script(services::history_keys_script());
  return true;
}

void register_content_scheme(platform::AppBuilder& builder, const config::AppContext& context) {
  builder.register_uri_scheme(std::string(config::kContentScheme.scheme),
                              [&context](platform::SchemeRequest request,
                                         platform::SchemeResponder respond) {
                                respond(config::answer_content_request(context, request.url));
                              });
}

void register_recovery_scheme(platform::AppBuilder& builder, services::recovery::Recovery& recovery) {
  builder.register_uri_scheme(std::string(services::recovery::kScheme),
                              [&recovery](platform::SchemeRequest request,
                                          platform::SchemeResponder respond) {
                                respond(recovery.answer(request));
                              });
}

// The window a second launch brings forward: the first one configured.
std::string main_window_label(const platform::AppConfig& app_config) {
  return app_config.windows.empty() ? std::string() : app_config.windows.front().options.label;
}

// What the handlers reach while the loop runs; owned by `run`, so it outlives the loop.
struct Resident {
  bridge::Bridge& bridge;
  services::recovery::Recovery& recovery;
  services::SitePermissions& permissions;
  DesktopActions& desktop_actions;
};

void set_handlers(platform::AppBuilder& builder, const Resident& resident,
                  const bridge::acl::AccessPolicy& policy, const RunOptions& options,
                  std::string main_window) {
  bridge::Bridge& bridge = resident.bridge;
  services::recovery::Recovery& recovery = resident.recovery;
  services::SitePermissions& permissions = resident.permissions;
  DesktopActions& desktop_actions = resident.desktop_actions;
  builder.set_handlers({
      .window_event =
          [&bridge](platform::App& app, platform::Window& window, const platform::WindowEvent& event) {
            return bridge.on_window_event(app, window, event);
          },
      .other_mouse_button = services::on_other_mouse_button,
      .page_load =
          [&bridge, &recovery, &desktop_actions](platform::App& app, platform::Webview& webview) {
            bridge.on_page_load(webview);
            recovery.on_page_load(webview);
            desktop_actions.on_page_load(app, webview);
          },
      .load_failed =
          [&recovery](platform::App& app, platform::Webview& webview,
                      const platform::LoadFailure& failure) {
            recovery.on_load_failed(app, webview, failure);
          },
      .web_content_ended =
          [&recovery](platform::App& app, platform::Webview& webview,
                      const platform::WebContentEnded& ended) {
            recovery.on_web_content_ended(app, webview, ended);
          },
      .launched_again =
          [main_window = std::move(main_window)](platform::App& app) {
            // Shown, unminimised and in front: where the user expected a new window.
            if (platform::Window* window = app.get_window(main_window)) (void)window->show();
          },
      .network_changed = [&recovery](platform::App& app) { recovery.on_network_changed(app); },
      .desktop_action =
          [&desktop_actions](platform::App& app, const std::string& action) {
            desktop_actions.on_action(app, action);
          },
      .context_menu =
          [rule = services::ContextMenuRule(policy, options.opener_programs),
           shown = options.context_menu_shown](platform::App& app, platform::Webview& webview,
                                               const platform::ContextMenuRequest& request) {
            std::vector<platform::ContextMenuEntry> entries = rule(app, webview, request);
            if (shown) shown(request, entries);
            return entries;
          },
      .unused_key = services::on_unused_key,
      .permission_request =
          [&permissions](platform::App&, platform::Webview&,
                         const platform::PermissionRequest& request) {
            return permissions.decide(request);
          },
      .permission_answered = [&permissions](platform::App&, platform::Webview&,
                                            const platform::PermissionRequest& request,
                                            bool allowed) { permissions.answered(request, allowed); },
      // The window was sized for a monitor before the compositor chose where it goes.
      .shown_on_other_monitor = [](platform::App& app, platform::Window&) { place_main_window(app); },
  });
}

// Turns the loop's end into the exit status, reporting a failure.
int run_loop(platform::AppBuilder& builder, platform::AppConfig app_config, bridge::Bridge& bridge,
             std::ostream& errors) {
  auto ended = builder.run(std::move(app_config));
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

}  // namespace

int run(platform::AppBuilder& builder, const RunOptions& options) {
  std::ostream& errors = *options.error_stream;

  const std::optional<InvokeKey> key = draw_key(options, errors);
  if (!key) return kExitFatal;
  builder.set_setup(setup);

  const std::optional<ProgramContext> program = build_context(options, errors);
  if (!program) return kExitFatal;
  const config::AppContext& context = program->context;
  const bridge::acl::AccessPolicy& policy = *program->policy;
  std::optional<platform::AppConfig> app_config = build_app_config(context, errors);
  if (!app_config) return kExitFatal;

  bridge::Bridge bridge(policy, key->text(), std::string(config::build::kLoopbackHost));
  if (!install_bridge(builder, bridge, context, options, errors)) return kExitFatal;

  register_content_scheme(builder, context);
  services::recovery::Recovery recovery(context.configuration().product_name, options.clock,
                                        [&bridge](const std::string& label) {
                                          bridge.forget_page(label);
                                        });
  register_recovery_scheme(builder, recovery);

  services::SitePermissions permissions(
      bridge::acl::baked_remote_patterns(program_policy_settings(context)));
  app_config->notification_origins = permissions.exact_origins();
  // The window's title bar is the page's: on the shell's page too the window can be moved.
  services::recovery::PageMoves page_moves;
  page_moves.register_with(builder);
  DesktopActions desktop_actions;
  set_handlers(builder, {bridge, recovery, permissions, desktop_actions}, policy, options,
               main_window_label(*app_config));
  if (options.before_run) options.before_run(builder, context, *key);

  return run_loop(builder, std::move(*app_config), bridge, errors);
}

}  // namespace shell

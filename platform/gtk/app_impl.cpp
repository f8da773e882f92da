#include "platform/gtk/app_impl.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <utility>

#include "base/js_string.h"
#include "base/private_files.h"
#include "platform/gtk/backend.h"
#include "platform/gtk/icon_themes.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/rendering.h"
#include "platform/gtk/toolkit_log.h"
#include "platform/gtk/uri_scheme.h"
#include "platform/gtk/web_processes.h"
#include "quorvane_platform_gtk_embedded.h"

namespace platform::gtk {

// ----- MainQueue ---------------------------------------------------------------------------

MainQueue::MainQueue(GMainContext* context) : m_context(GRefPtr<GMainContext>::retain(context)) {}

MainQueue::~MainQueue() = default;

bool MainQueue::post(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  if (!m_open) return false;  // `task` is destroyed unrun when it goes out of scope
  m_tasks.push_back(std::move(task));
  if (!m_scheduled) schedule();
  return true;
}

void MainQueue::schedule() {
  m_scheduled = true;
  post_to_loop(m_context.get(), [queue = shared_from_this()] { queue->dispatch(); });
}

void MainQueue::close() {
  std::deque<std::function<void()>> unrun;
  {
    std::lock_guard lock(m_mutex);
    m_open = false;
    unrun.swap(m_tasks);
  }
  // Destroyed here, outside the lock: a task's captures may post again (and be refused).
}

void MainQueue::dispatch() {
  // Run what is queued now, one task at a time and in order; tasks posted meanwhile wait for
  // the next turn, so that a task that posts again cannot starve the loop.
  std::size_t budget;
  {
    std::lock_guard lock(m_mutex);
    budget = m_tasks.size();
  }
  while (budget-- > 0) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_mutex);
      if (!m_open || m_tasks.empty()) break;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
  }
  std::lock_guard lock(m_mutex);
  m_scheduled = false;
  if (m_open && !m_tasks.empty()) schedule();
}

// ----- AppImpl -----------------------------------------------------------------------------

namespace {

// The message handler's page-side object, named as the handler is.
std::string message_object_script(const std::string& name) {
  return std::string(embedded::message_object_js_text()) + "(" + base::js_string_literal(name) + ");";
}

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

// Adds `script` to `content`, injected at document start.
void add_user_script(WebKitUserContentManager* content, const PageScript& script) {
  std::unique_ptr<WebKitUserScript, UserScriptUnref> user_script(
      webkit_user_script_new(script.source.c_str(),
                             script.scope == FrameScope::AllFrames
                                 ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                 : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, user_script.get());
}

}  // namespace

AppImpl::AppImpl(const AppParts& parts, AppConfig config)
    : m_core(parts, *this, *this),
      m_page_scripts(all_page_scripts(parts)),
      m_config(std::move(config)),
      m_queue(std::make_shared<MainQueue>(g_main_context_default())),
      m_notifications(
          std::make_unique<DesktopNotifications>(*this, m_config->product_name, m_config->identifier)) {}

AppImpl::~AppImpl() {
  m_queue->close();
  for (auto& window : m_windows) window->destroy_silently();
  m_windows.clear();
  m_graveyard.clear();
  m_trays.clear();
  m_contexts.clear();
  if (m_loop) g_main_loop_unref(m_loop);
}

base::Result<int, RunError> AppImpl::run() {
  m_loop = g_main_loop_new(nullptr, FALSE);
  // The desktop's light or dark choice, asked before the first page needs it.
  if (std::none_of(m_config->windows.begin(), m_config->windows.end(),
                   [](const WindowSpec& window) { return window.options.theme.has_value(); }))
    m_color_scheme = std::make_unique<DesktopColorScheme>();
  if (m_config->menu) m_menu_bar = m_config->menu;

  // The ready event: the loop is running, so the windows and the setup hook may post and
  // request an exit that the loop will carry out.
  gtk::post_to_loop(
      g_main_context_default(),
      [this] {
        // The ready event's windows map on the loop's next turn: after a setup hook that
        // returns at once has placed them, so that each maps once at its final size, and in
        // time for a hook that runs the loop itself.
        gtk::post_to_loop(
            g_main_context_default(),
            [this] {
              for (auto& window : m_windows) window->show_when_built();
            },
            G_PRIORITY_HIGH);
        m_in_ready = true;
        auto ready = m_core.run_ready(*m_config);
        m_in_ready = false;
        if (!ready.has_value()) {
          m_error = std::move(ready).error();
          m_core.exit_process(0);
        }
      },
      G_PRIORITY_HIGH);

  // The system's word that the network changed (GLib's monitor: netlink, or the portal in a
  // sandbox), for what waits for it.
  GNetworkMonitor* network = g_network_monitor_get_default();
  const gulong network_changed =
      g_signal_connect(network, "network-changed",
                       G_CALLBACK(+[](GNetworkMonitor*, gboolean, gpointer data) {
                         static_cast<AppImpl*>(data)->m_core.network_changed();
                       }),
                       this);
  // Ended by the session or from a terminal, the program still exits the ordinary way, its
  // clean-up first: what it made for the run (tray icon files, folders) goes with it.
  std::vector<guint> signal_sources;
  for (int signal : {SIGTERM, SIGINT})
    signal_sources.push_back(g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          (void)static_cast<AppImpl*>(data)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        this));

  g_main_loop_run(m_loop);
  for (guint source : signal_sources) g_source_remove(source);
  g_signal_handler_disconnect(network, network_changed);

  // Whatever is still queued is destroyed unrun; windows go without further events.
  m_core.set_ending();
  m_queue->close();
  const std::vector<pid_t> page_processes = running_web_processes();
  for (auto& window : m_windows) window->destroy_silently();
  m_windows.clear();
  m_graveyard.clear();
  m_trays.clear();
  // Let WebKit finish what the destroyed views left before the contexts go: their pages
  // close and their processes end (a page that polled could otherwise start a load in a
  // network session already gone, which WebKit reports on standard error as its own bug),
  // and the network process writes cookies. WebKitGTK 2.50 does that work in main loop turns
  // after the views are destroyed; the turns can go once disposing the context finishes it
  // (tests/e2e/test_web_data.py, cookies surviving a restart, shows when).
  wait_for_web_processes(page_processes, std::chrono::seconds(2));
  for (int round = 0; round < 1000 && g_main_context_pending(nullptr); ++round)
    g_main_context_iteration(nullptr, FALSE);
  m_contexts.clear();

  if (m_error) return base::Unexpected{*m_error};
  return m_status;
}

void AppImpl::stop_loop(int status) {
  m_status = status;
  if (m_loop) g_main_loop_quit(m_loop);
}

namespace {

// A data store identifier names a store of its own inside the application's folder.
std::string store_folder_of(const WindowOptions& options) {
  std::string store;
  if (options.data_store) {
    static const char* hex = "0123456789abcdef";
    for (std::uint8_t byte : *options.data_store) {
      store += hex[byte >> 4];
      store += hex[byte & 15];
    }
  }
  return store;
}

}  // namespace

Result<WebKitWebContext*> AppImpl::context_for(const WindowOptions& options) {
  std::string store = store_folder_of(options);
  std::string key = options.ephemeral_data ? std::string("ephemeral")
                    : !store.empty()       ? "store:" + store
                                           : std::string("default");
  if (auto found = m_contexts.find(key); found != m_contexts.end()) return found->second.get();

  GObjectPtr<WebKitWebsiteDataManager> manager;
  std::string data_dir;
  if (options.ephemeral_data) {
    manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  } else {
    const std::string& identifier = m_config->identifier;
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." ||
        identifier == "..")
      return fail("the application identifier cannot name a website data folder");
    data_dir = std::string(g_get_user_data_dir()) + G_DIR_SEPARATOR_S + identifier;
    std::string cache_dir = std::string(g_get_user_cache_dir()) + G_DIR_SEPARATOR_S + identifier;
    // The site's cookies and storage are the user's alone. The engine creates what is
    // missing under the creation mask (private, make_created_files_private); a folder left
    // from an earlier run loses group and other permissions here.
    for (const std::string& folder : {data_dir, cache_dir})
      if (auto made = base::make_private_folder(folder); !made.has_value())
        return fail("the website data folder: " + made.error());
    if (!store.empty()) {
      data_dir += std::string(G_DIR_SEPARATOR_S) + "stores" + G_DIR_SEPARATOR_S + store;
      cache_dir += std::string(G_DIR_SEPARATOR_S) + "stores" + G_DIR_SEPARATOR_S + store;
    }
    manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                        cache_dir.c_str(), nullptr));
  }
  auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));

  if (!options.ephemeral_data) {
    std::string cookies = data_dir + G_DIR_SEPARATOR_S + "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

  for (const auto& [scheme, handler] : m_core.parts().schemes)
    register_uri_scheme(context.get(), scheme, handler,
                        [this](WebKitWebView* view,
                               const std::shared_ptr<SchemeCancellation>& cancellation) {
                          WebviewImpl* known = webview_of(view);
                          if (!known) return std::string();
                          known->track_scheme_request(cancellation);
                          return known->label();
                        });

  // Nothing is ever downloaded: a link with the download attribute starts a download
  // without a policy decision, so it is stopped here before any file exists.
  g_signal_connect(context.get(), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);

  // Spell checking is turned on by the context's first input (enable_spell_checking), off the
  // way to the first page.

  // Before any page loads, so the site's first page already finds notifications granted.
  GList* granted = nullptr;
  for (const std::string& origin : m_config->notification_origins)
    granted = g_list_prepend(granted, webkit_security_origin_new_for_uri(origin.c_str()));
  webkit_web_context_initialize_notification_permissions(context.get(), granted, nullptr);
  g_list_free_full(granted, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));

  WebKitWebContext* raw = context.get();
  m_contexts.emplace(key, std::move(context));
  return raw;
}

GObjectPtr<WebKitUserContentManager> AppImpl::make_content_manager() const {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& [name, handler] : m_core.parts().message_handlers)
    add_user_script(content.get(), {message_object_script(name), FrameScope::MainFrameOnly});
  for (const PageScript& page_script : m_page_scripts) add_user_script(content.get(), page_script);
  return content;
}

Result<Window*> AppImpl::create_native_window(const WindowSpec& window_spec) {
  auto context = context_for(window_spec.options);
  if (!context.has_value()) return base::Unexpected{context.error()};
  auto content = make_content_manager();
  auto window = WindowImpl::create(*this, window_spec, *context, content.get());
  if (!window.has_value()) return base::Unexpected{window.error()};
  WindowImpl& made = **window;
  m_windows.push_back(std::move(*window));
  if (m_menu_bar) install_window_menu_bar(made);
  if (!m_in_ready) made.show_when_built();
  return &made;
}

Window* AppImpl::get_window(std::string_view label) {
  m_core.check_main_thread();
  return m_core.find_window(label);
}

std::vector<Window*> AppImpl::windows() {
  m_core.check_main_thread();
  return m_core.windows();
}

Webview* AppImpl::get_webview(std::string_view label) {
  m_core.check_main_thread();
  return m_core.find_webview(label);
}

WebviewImpl* AppImpl::webview_of(WebKitWebView* view) const {
  if (!view) return nullptr;
  for (const auto& window : m_windows)
    if (window->webview_impl() && window->webview_impl()->view() == view) return window->webview_impl();
  return nullptr;
}

Result<std::vector<Monitor>> AppImpl::available_monitors() const { return list_monitors(); }

Result<std::optional<Monitor>> AppImpl::primary_monitor() const {
  return platform::gtk::primary_monitor();
}

std::shared_ptr<const MenuCallbacks> AppImpl::menu_callbacks(WindowImpl* window) {
  auto callbacks = std::make_shared<MenuCallbacks>();
  // Selections reach the handlers through the queue, never inside GTK's activate signal.
  callbacks->item_selected = [this](const std::string& id) {
    m_queue->post([this, id] { m_core.menu_selected(id); });
  };
  std::string label = window ? window->label() : std::string();
  callbacks->predefined = [this, label, app_wide = window == nullptr](const PredefinedItem& item) {
    WindowImpl* target = app_wide ? nullptr : static_cast<WindowImpl*>(get_window(label));
    if (!app_wide && !target) return;
    perform(item, target);
  };
  return callbacks;
}

void AppImpl::install_window_menu_bar(WindowImpl& window) {
  if (!m_menu_bar) {
    window.install_menu_bar(nullptr, GObjectPtr<GtkAccelGroup>());
    return;
  }
  auto accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  GtkWidget* bar = build_menu_bar(*m_menu_bar, menu_callbacks(&window), accelerators.get());
  window.install_menu_bar(bar, std::move(accelerators));
}

std::shared_ptr<const MenuCallbacks> AppImpl::tray_callbacks(TraySelectHandler on_select) {
  auto callbacks = std::make_shared<MenuCallbacks>();
  // Selections reach the tray's own handler through the queue, never inside GTK's activate
  // signal, and never the app-wide menu handlers.
  callbacks->item_selected = [queue = m_queue, on_select = std::move(on_select)](const std::string& id) {
    queue->post([on_select, id] {
      if (on_select) on_select(id);
    });
  };
  callbacks->predefined = [this](const PredefinedItem& item) { perform(item, nullptr); };
  return callbacks;
}

Result<void> AppImpl::build_tray(TrayIconSpec tray, TraySelectHandler on_select) {
  m_core.check_main_thread();
  std::string id = (m_config->identifier.empty() ? std::string("app") : m_config->identifier) +
                   "-tray-" + std::to_string(++m_tray_count);
  auto icon = TrayIcon::create(id, tray, tray_callbacks(std::move(on_select)));
  if (!icon.has_value()) return base::Unexpected{icon.error()};
  m_trays.push_back(std::move(*icon));
  return {};
}

Result<std::shared_ptr<PageTray>> AppImpl::create_tray(PageTraySpec settings,
                                                       TraySelectHandler on_select) {
  m_core.check_main_thread();
  std::string bus_id = (m_config->identifier.empty() ? std::string("app") : m_config->identifier) +
                       "-tray-" + std::to_string(++m_tray_count);
  auto tray = PageTrayIcon::create(
      bus_id, std::move(settings), tray_callbacks(std::move(on_select)),
      program_runtime_folder(g_get_user_runtime_dir(), m_config->identifier).string());
  if (!tray.has_value()) return base::Unexpected{tray.error()};
  return std::shared_ptr<PageTray>(std::move(tray).value());
}

void AppImpl::on_menu_event(MenuEventHandler handler) { m_core.on_menu_event(std::move(handler)); }

Result<void> AppImpl::set_menu(MenuBar menu) {
  m_core.check_main_thread();
  m_menu_bar = std::move(menu);
  for (auto& window : m_windows) install_window_menu_bar(*window);
  return {};
}

bool AppImpl::post(std::function<void()> task) { return m_queue->post(std::move(task)); }

bool AppImpl::is_main_thread() const { return m_core.is_main_thread(); }

Result<void> AppImpl::request_exit(int status) { return m_core.request_exit(status); }

void AppImpl::cleanup_before_exit() { m_core.cleanup_before_exit(); }

void AppImpl::exit_process(int status) { m_core.exit_process(status); }

void AppImpl::window_destroyed(WindowImpl* window) {
  auto found = std::find_if(m_windows.begin(), m_windows.end(),
                            [&](const auto& held) { return held.get() == window; });
  if (found == m_windows.end()) return;
  // GTK is still inside the window's destroy signal: free it from the loop.
  m_graveyard.push_back(std::move(*found));
  m_windows.erase(found);
  m_queue->post([this] { m_graveyard.clear(); });
  m_core.window_destroyed(*window);
}

WindowImpl* AppImpl::active_window() {
  for (auto& window : m_windows)
    if (gtk_window_is_active(window->gtk_window())) return window.get();
  return m_windows.empty() ? nullptr : m_windows.front().get();
}

void AppImpl::show_about(const PredefinedItem& item, WindowImpl* window) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  const AboutMetadata metadata = item.about.value_or(AboutMetadata{});
  gtk_about_dialog_set_program_name(about, metadata.name.value_or(m_config->product_name).c_str());
  if (metadata.version) gtk_about_dialog_set_version(about, metadata.version->c_str());
  if (metadata.copyright) gtk_about_dialog_set_copyright(about, metadata.copyright->c_str());
  if (metadata.credits) gtk_about_dialog_set_comments(about, metadata.credits->c_str());
  std::vector<const char*> authors;
  if (metadata.authors) {
    for (const auto& author : *metadata.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(about, authors.data());
  }
  // The product's icon: the theme's icon named by the identifier (the package installs it, a
  // build keeps it beside the program), else the window icon's pixels. Left alone, the
  // dialog would show the theme's missing-image picture.
  use_program_icon_themes();
  const std::string& icon_name = m_config->identifier;
  if (!icon_name.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name.c_str())) {
    gtk_about_dialog_set_logo_icon_name(about, icon_name.c_str());
  } else if (m_config->window_icon) {
    auto pixels = pixbuf_of(*m_config->window_icon);
    auto logo = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(pixels.get(), 128, 128, GDK_INTERP_NEAREST));
    gtk_about_dialog_set_logo(about, logo.get());
  }
  if (window) gtk_window_set_transient_for(GTK_WINDOW(dialog), window->gtk_window());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void AppImpl::perform(const PredefinedItem& item, WindowImpl* window) {
  WindowImpl* target = window ? window : active_window();
  auto edit = [&](const char* command) {
    if (target && target->webview_impl())
      webkit_web_view_execute_editing_command(target->webview_impl()->view(), command);
  };
  switch (item.action) {
    case PredefinedAction::About: show_about(item, target); break;
    case PredefinedAction::Hide:
      for (auto& each : m_windows) gtk_widget_hide(GTK_WIDGET(each->gtk_window()));
      break;
    case PredefinedAction::Quit:
      // The application ends at once, through the loop, with the clean-up run first.
      (void)request_exit(0);
      break;
    case PredefinedAction::CloseWindow:
      if (target) (void)target->close();
      break;
    case PredefinedAction::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case PredefinedAction::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case PredefinedAction::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedAction::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedAction::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedAction::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case PredefinedAction::Fullscreen:
      if (target) target->toggle_fullscreen();
      break;
    case PredefinedAction::Minimize:
      if (target) target->minimize();
      break;
    case PredefinedAction::Maximize:
      if (target) target->toggle_maximized();
      break;
    case PredefinedAction::Services:
    case PredefinedAction::HideOthers: break;  // no counterpart here; such items are not built
  }
}

// ----- The builder -------------------------------------------------------------------------

namespace {

// The session's registry of running instances is the desktop's usual one: a unique name on
// the session bus, as GApplication owns it. Only "activate" ever goes from a second launch to
// the first: no argument, file or environment of the second process reaches the first.
class Instance {
 public:
  enum class Role { Primary, Secondary };

  // How long the name's holder has to show that it took the activation.
  static constexpr int kAnswerTimeoutMs = 5000;

  // Primary also when there is no session bus to ask: the program then runs by itself.
  // Secondary once the holder of the name has taken the activation, which is said on standard
  // error (it is not this launch's window that comes up); an error when it does not take it
  // (another program took the name, or the instance hangs): a launch that silently does
  // nothing would leave the user with nothing at all.
  static base::Result<Role, std::string> claim(const AppConfig& config, GObjectPtr<GApplication>& held) {
    const std::string& identifier = config.identifier;
    if (!g_application_id_is_valid(identifier.c_str())) return Role::Primary;
    if (auto hung = holder_hangs(config)) return base::Unexpected{std::move(*hung)};
    auto instance = GObjectPtr<GApplication>::adopt(
        g_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GError* error = nullptr;
    if (!g_application_register(instance.get(), nullptr, &error)) {
      GUniquePtr<GError> failed(error);
      // Registering asks the name's holder for its actions: one that is no instance of this
      // application, or one that hangs, fails it. Without a holder there is no bus to ask.
      auto bus =
          GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      if (!bus.get() || !has_owner(bus.get(), identifier)) return Role::Primary;
      return base::Unexpected{
          not_answering(config, holder_text(bus.get(), identifier), failed->message)};
    }
    if (!g_application_get_is_remote(instance.get())) {
      held = std::move(instance);
      return Role::Primary;
    }
    GDBusConnection* bus = g_application_get_dbus_connection(instance.get());
    const std::string holder = bus ? holder_text(bus, identifier) : std::string("a process");
    g_application_activate(instance.get());
    if (!bus) return Role::Secondary;
    // The call is queued on the connection: it must be out before the process ends.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    // The activation is a call without a reply. The holder's application runs its calls in
    // order on its main loop, so its answer to this next one says it has taken the
    // activation too.
    if (GUniquePtr<GError> failed = ask_holder(bus, identifier))
      return base::Unexpected{not_answering(config, holder, failed->message)};
    std::fprintf(
        stderr, "%s is already running (%s holds the application id %s): asked it to show its window.\n",
        config.product_name.c_str(), holder.c_str(), identifier.c_str());
    return Role::Secondary;
  }

  // The application's actions, which the session bus offers as
  // org.freedesktop.Application.ActivateAction: what a desktop entry's actions call on a
  // D-Bus activatable program. They take no parameter; GApplication refuses a call with one,
  // or with a name it does not hold.
  static void export_actions(GApplication* instance, const std::vector<std::string>& names,
                             AppImpl& app) {
    for (const std::string& name : names) {
      if (!g_action_name_is_valid(name.c_str())) continue;
      auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
      g_signal_connect(action.get(), "activate",
                       G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
                         // Through the queue, as menu selections go: never inside GApplication's
                         // dispatch.
                         auto* target = static_cast<AppImpl*>(data);
                         std::string id = g_action_get_name(G_ACTION(self));
                         target->post([target, id] { target->core().desktop_action(id); });
                       }),
                       &app);
      g_action_map_add_action(G_ACTION_MAP(instance), G_ACTION(action.get()));
    }
  }

  static void remove_actions(GApplication* instance, const std::vector<std::string>& names) {
    for (const std::string& name : names)
      g_action_map_remove_action(G_ACTION_MAP(instance), name.c_str());
  }

 private:
  // Registering asks a holder of the name for its actions and waits for the answer as long as
  // D-Bus lets any call wait (25 s), with nothing on the screen meanwhile. The holder is
  // asked first here, with this launch's own bound: what a holder that hangs makes of the
  // launch is said within it. Any other answer, an error included, is registering's to judge.
  static std::optional<std::string> holder_hangs(const AppConfig& config) {
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus.get() || !has_owner(bus.get(), config.identifier)) return std::nullopt;
    GUniquePtr<GError> failed = ask_holder(bus.get(), config.identifier);
    if (!failed || !g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return std::nullopt;
    return not_answering(config, holder_text(bus.get(), config.identifier), failed->message);
  }

  static std::string not_answering(const AppConfig& config, const std::string& holder,
                                   const char* reason) {
    return config.product_name + " is not started: the application id " + config.identifier +
           " is held on the session bus by " + holder +
           ", which did not take the request to show its window (" + reason + ")";
  }

  // Asks the name's holder for a property of its application, within this launch's bound:
  // no error once it has answered.
  static GUniquePtr<GError> ask_holder(GDBusConnection* bus, const std::string& identifier) {
    GUniquePtr<gchar> path(object_path_of(identifier));
    GError* error = nullptr;
    GVariant* answer =
        g_dbus_connection_call_sync(bus, identifier.c_str(), path.get(),
                                    "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.gtk.Application", "Busy"),
                                    G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                    kAnswerTimeoutMs, nullptr, &error);
    if (answer) g_variant_unref(answer);
    return GUniquePtr<GError>(error);
  }

  static bool has_owner(GDBusConnection* bus, const std::string& identifier) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "NameHasOwner",
                                    g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  // "/com/example/App" for "com.example.App", as GApplication exports it.
  static gchar* object_path_of(const std::string& identifier) {
    std::string path = "/" + identifier;
    for (char& c : path) {
      if (c == '.')
        c = '/';
      else if (c == '-')
        c = '_';
    }
    return g_strdup(path.c_str());
  }

  // "process 1234 (name)" for the name's owner, as far as the bus says.
  static std::string holder_text(GDBusConnection* bus, const std::string& identifier) {
    GError* error = nullptr;
    GVariant* pid =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                    g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(u)"),
                                    G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, nullptr, &error);
    if (!pid) {
      g_clear_error(&error);
      return "a process the bus does not name";
    }
    guint32 number = 0;
    g_variant_get(pid, "(u)", &number);
    g_variant_unref(pid);
    std::string text = "process " + std::to_string(number);
    gchar* comm = nullptr;
    if (g_file_get_contents(("/proc/" + std::to_string(number) + "/comm").c_str(), &comm, nullptr,
                            nullptr)) {
      GUniquePtr<gchar> owned(comm);
      std::string name = g_strstrip(comm);
      if (!name.empty()) text += " (" + name + ")";
    }
    return text;
  }
};

class BuilderImpl final : public AppBuilder {
 public:
  base::Result<int, RunError> run(AppConfig config) override {
    // Before anything is written or any helper process starts: they inherit the mask.
    base::make_created_files_private();
    // Before the instance check, whose bus connection starts a thread.
    prepare_engine_rendering();
    // Before anything of GTK: a second launch ends here, with no display opened, no window,
    // no tray and no web process. (Run beside gtk_init on a thread of its own, the claim
    // saved about 2 ms, but launches after another run on the same bus then sometimes
    // showed no window; that is not understood yet, so the claim stays in line.)
    GObjectPtr<GApplication> instance;
    if (config.instances == Instances::Single) {
      auto role = Instance::claim(config, instance);
      if (!role.has_value())
        return base::Unexpected{RunError{RunError::Kind::Shell, std::move(role).error()}};
      if (role.value() == Instance::Role::Secondary) return 0;
    }
    if (!g_get_prgname() && !config.identifier.empty()) g_set_prgname(config.identifier.c_str());
    install_toolkit_log_writer();
    if (!gtk_init_check(nullptr, nullptr))
      return base::Unexpected{
          RunError{RunError::Kind::Shell, "GTK could not be initialised (no display to open)"}};
    // Both halves of WM_CLASS carry the identifier, as the desktop entry's StartupWMClass
    // does; GDK's initialisation sets the class half to the capitalised program name
    // ("Com.quorvane.desktop"), so this comes after it.
    if (!config.identifier.empty()) gdk_set_program_class(config.identifier.c_str());
    // No g_set_application_name(): GDK would give the product name to its hidden group
    // leader window too, and tools that look for the window by its title would find that
    // unmapped one first. Where the name is shown (About) it is passed explicitly.
    // The application outlives its run, for as long as the builder: threads that still hold
    // it (an async runtime winding down) get false from post() instead of a dangling object.
    m_app = std::make_unique<AppImpl>(parts(), std::move(config));
    gulong activated = 0;
    const std::vector<std::string> actions =
        m_app->config() ? m_app->config()->desktop_actions : std::vector<std::string>{};
    if (instance.get()) {
      activated =
          g_signal_connect(instance.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                             static_cast<AppImpl*>(data)->core().launched_again();
                           }),
                           m_app.get());
      // Before the loop runs: a call that started this process (D-Bus activation) is
      // dispatched on its first turns, after the ready event has built the window.
      Instance::export_actions(instance.get(), actions, *m_app);
    }
    auto ended = m_app->run();
    // `instance` gives the name back when it goes at the end of this scope, so a launch after
    // this run finds it free.
    if (activated) g_signal_handler_disconnect(instance.get(), activated);
    if (instance.get()) Instance::remove_actions(instance.get(), actions);
    return ended;
  }

 private:
  std::unique_ptr<AppImpl> m_app;
};

}  // namespace

std::unique_ptr<platform::AppBuilder> make_app_builder() { return std::make_unique<BuilderImpl>(); }

}  // namespace platform::gtk

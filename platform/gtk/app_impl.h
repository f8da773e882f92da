#pragma once

// The GTK application: one GLib main loop on the main thread, one web context with a
// persistent website data store, the windows, the menu bar, tray icons and the exit path.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/app_core.h"
#include "platform/gtk/color_scheme.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/native_menu.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/tray_icon.h"
#include "platform/gtk/window_impl.h"

namespace platform::gtk {

// Tasks for the main thread, run in order of posting, a turn of the GLib main context at a
// time. Once closed it takes nothing more, and what it still holds is destroyed unrun.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  explicit MainQueue(GMainContext* context);
  ~MainQueue();
  bool post(std::function<void()> task);
  void close();

 private:
  // Both under m_mutex.
  void schedule();
  void dispatch();

  GRefPtr<GMainContext> m_context;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
  bool m_open = true;
  bool m_scheduled = false;
};

class AppImpl final : public App, private NativeHooks {
 public:
  AppImpl(const AppParts& parts, AppConfig config);
  ~AppImpl() override;

  base::Result<int, RunError> run();

  Window* get_window(std::string_view label) override;
  std::vector<Window*> windows() override;
  Webview* get_webview(std::string_view label) override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Result<std::optional<Monitor>> primary_monitor() const override;
  Result<void> build_tray(TrayIconSpec tray, TraySelectHandler on_select) override;
  Result<std::shared_ptr<PageTray>> create_tray(PageTraySpec settings,
                                                TraySelectHandler on_select) override;
  void on_menu_event(MenuEventHandler handler) override;
  Result<void> set_menu(MenuBar menu) override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override;
  Result<void> request_exit(int status) override;
  void cleanup_before_exit() override;
  void exit_process(int status) override;
  ResourceTable& resources() override { return m_resources; }

  // For windows and web views.
  AppCore& core() { return m_core; }
  const AppCore& core() const { return m_core; }
  const std::optional<AppConfig>& config() const { return m_config; }
  void window_destroyed(WindowImpl* window);
  WebviewImpl* webview_of(WebKitWebView* view) const;
  DesktopNotifications& notifications() { return *m_notifications; }
  // A predefined menu item's system action, for `window` or, from an app-wide menu, for the
  // active window.
  void perform(const PredefinedItem& item, WindowImpl* window);
  // What the items of a menu shown in `window` (null: app-wide) do when chosen.
  std::shared_ptr<const MenuCallbacks> menu_callbacks(WindowImpl* window);
  // A tray's menu: its items' selections go to `on_select`, never to the app-wide handlers.
  std::shared_ptr<const MenuCallbacks> tray_callbacks(TraySelectHandler on_select);

 private:
  // NativeHooks
  Result<Window*> create_native_window(const WindowSpec& window_spec) override;
  bool post_to_loop(std::function<void()> task) override { return m_queue->post(std::move(task)); }
  void release_native_resources() override { m_trays.clear(); }
  void stop_loop(int status) override;

  Result<WebKitWebContext*> context_for(const WindowOptions& options);
  GObjectPtr<WebKitUserContentManager> make_content_manager() const;
  void install_window_menu_bar(WindowImpl& window);
  void show_about(const PredefinedItem& item, WindowImpl* window);
  WindowImpl* active_window();

  AppCore m_core;
  std::vector<PageScript> m_page_scripts;
  std::optional<AppConfig> m_config;
  std::shared_ptr<MainQueue> m_queue;
  GMainLoop* m_loop = nullptr;
  int m_status = 0;
  std::optional<RunError> m_error;
  bool m_in_ready = false;  // the ready event is creating its windows and running setup

  // One context per data store: the persistent one named by the identifier, the stores of
  // their own inside it, and the throw-away one.
  std::map<std::string, GObjectPtr<WebKitWebContext>> m_contexts;
  // Before the windows: their pages' notifications are withdrawn as they go.
  std::unique_ptr<DesktopNotifications> m_notifications;
  // Absent when a window's options fix the theme.
  std::unique_ptr<DesktopColorScheme> m_color_scheme;
  std::vector<std::unique_ptr<WindowImpl>> m_windows;
  std::vector<std::unique_ptr<WindowImpl>> m_graveyard;
  std::optional<MenuBar> m_menu_bar;
  std::vector<std::unique_ptr<TrayIcon>> m_trays;
  unsigned m_tray_count = 0;
  ResourceTable m_resources;
};

}  // namespace platform::gtk

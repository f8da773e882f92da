#pragma once

// A GTK toplevel holding its web view (webview_impl.h), built from the window's options.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/webview_impl.h"
#include "platform/gtk/window_menu_bar.h"

namespace platform::gtk {

class AppImpl;

class WindowImpl final : public Window {
 public:
  // Builds the native window and its web view and starts the page load. A window that the
  // options make visible is mapped by show_when_built(), so that what is set between (the
  // menu bar, the setup hook's placement) is in place before the first map.
  static Result<std::unique_ptr<WindowImpl>> create(AppImpl& app, const WindowSpec& window_spec,
                                                    WebKitWebContext* context,
                                                    WebKitUserContentManager* content);
  ~WindowImpl() override;

  const std::string& label() const override { return m_label; }
  Webview* webview() override { return m_webview.get(); }

  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::optional<Monitor>> primary_monitor() const override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const override;
  Result<PhysicalPosition> cursor_position() const override;
  Result<double> scale_factor() const override;

  Result<void> set_size(LogicalSize size) override;
  Result<void> set_position(LogicalPosition position) override;
  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;

  Result<std::string> title() const override;
  Result<Theme> theme() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_fullscreen() const override;
  Result<bool> is_resizable() const override;
  Result<bool> is_decorated() const override;
  Result<bool> is_closable() const override;
  Result<bool> is_maximizable() const override;
  Result<bool> is_minimizable() const override;
  Result<bool> is_always_on_top() const override;
  Result<bool> is_enabled() const override;

  Result<void> show() override;
  Result<void> set_focus() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> start_dragging() override;
  Result<void> close() override;
  Result<void> destroy() override;
  Result<void> popup_menu(Menu menu, std::optional<LogicalPosition> at) override;

  ResourceTable& resources() override { return m_resources; }

  GtkWindow* gtk_window() const { return GTK_WINDOW(m_window); }
  WebviewImpl* webview_impl() const { return m_webview.get(); }
  // Replaces the window's menu bar (none when `bar` is null) and its accelerators.
  void install_menu_bar(GtkWidget* bar, GObjectPtr<GtkAccelGroup> accelerators);
  WindowMenuBar* menu_bar() const { return m_menu_bar.get(); }
  // Maps the window when create() left it to be shown; a window shown or hidden since is
  // left as it is.
  void show_when_built();
  bool destroyed() const { return m_destroyed; }
  void toggle_fullscreen();
  void toggle_maximized();
  void minimize();
  // Destroys the native window without reporting anything (end of the run).
  void destroy_silently();

 private:
  friend struct WindowSignals;
  WindowImpl(AppImpl& app, std::string label);

  // The steps of create(), in order.
  void build_web_view(WebKitWebContext* context, WebKitUserContentManager* content);
  void apply_web_view_settings(const WindowOptions& options);
  GtkWidget* build_widgets();
  void apply_window_visual(const WindowOptions& options);
  void build_title_bar(const WindowOptions& options, GtkWidget* overlay);
  void apply_geometry(const WindowOptions& options);
  void apply_behaviour(const WindowOptions& options);
  void connect_signals(GtkWidget* overlay);

  void check_main_thread() const;
  int scale() const;
  void report(const WindowEvent& event);
  void watch_first_monitor();
  static gboolean look_for_first_monitor(gpointer data);

  AppImpl& m_app;
  std::string m_label;
  // GTK keeps toplevels in its own list; this reference is the window object's.
  GObjectPtr<GtkWidget> m_window_ref;
  GtkWidget* m_window = nullptr;   // m_window_ref's, for brevity
  GtkWidget* m_content = nullptr;  // vertical box holding the web view
  std::unique_ptr<WindowMenuBar> m_menu_bar;
  GtkWidget* m_titlebar = nullptr;          // visible strip, or the empty one that turns on CSD
  GtkWidget* m_floating_buttons = nullptr;  // the overlay style's, over the page
  std::unique_ptr<WebviewImpl> m_webview;
  ResourceTable m_resources;
  bool m_maximizable = true;
  bool m_minimizable = true;
  bool m_always_on_top = false;
  bool m_show_pending = false;        // visible by its options, not mapped yet
  bool m_position_requested = false;  // by its options or a move: the desktop does not choose
  bool m_destroyed = false;
  bool m_silent = false;
  std::optional<PhysicalSize> m_reported_size;
  std::optional<PhysicalPosition> m_reported_position;
  gulong m_theme_handler = 0;
  gulong m_dark_handler = 0;
  // Looking for the monitor a window the compositor placed is shown on (Wayland).
  std::optional<Monitor> m_sized_for;
  guint m_monitor_watch = 0;
  int m_monitor_looks = 0;
};

}  // namespace platform::gtk

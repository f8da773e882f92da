#include "platform/gtk/window_impl.h"

#include <gdk/gdkwayland.h>

#include <cmath>
#include <optional>
#include <utility>

#include "platform/gtk/app_impl.h"
#include "platform/gtk/decorations.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/native_menu.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/rendering.h"

namespace platform::gtk {
namespace {

int round_to_int(double value) { return static_cast<int>(std::lround(value)); }

Theme current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  GUniquePtr<gchar> theme_name(name);
  bool dark = prefer_dark;
  if (theme_name) {
    GUniquePtr<gchar> lower(g_ascii_strdown(theme_name.get(), -1));
    dark = dark || g_str_has_suffix(lower.get(), "-dark") || g_str_has_suffix(lower.get(), ":dark");
  }
  return dark ? Theme::Dark : Theme::Light;
}

}  // namespace

struct WindowSignals {
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    return self->m_app.core().close_requested(*self) == CloseDecision::Prevent;
  }

  static void destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    if (self->m_destroyed) return;
    self->m_destroyed = true;
    if (!self->m_silent) self->m_app.window_destroyed(self);
  }

  static void content_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    auto size = self->inner_size();
    if (!size.has_value() || self->m_reported_size == *size) return;
    self->m_reported_size = *size;
    self->report(Resized{*size});
  }

  static gboolean configured(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    auto position = self->outer_position();
    if (position.has_value() && self->m_reported_position != *position) {
      self->m_reported_position = *position;
      self->report(Moved{*position});
    }
    return FALSE;
  }

  static void active_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    self->report(Focused{static_cast<bool>(gtk_window_is_active(self->gtk_window()))});
  }

  static void scale_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    auto size = self->inner_size();
    self->report(ScaleFactorChanged{static_cast<double>(self->scale()),
                                    size.has_value() ? *size : PhysicalSize{}});
  }

  static void theme_changed(GObject*, GParamSpec*, gpointer data) {
    static_cast<WindowImpl*>(data)->report(ThemeChanged{current_theme()});
  }
};

WindowImpl::WindowImpl(AppImpl& app, std::string label) : m_app(app), m_label(std::move(label)) {}

Result<std::unique_ptr<WindowImpl>> WindowImpl::create(AppImpl& app, const WindowSpec& window_spec,
                                                       WebKitWebContext* context,
                                                       WebKitUserContentManager* content) {
  const WindowOptions& options = window_spec.options;
  std::unique_ptr<WindowImpl> self(new WindowImpl(app, options.label));
  // The page's load goes first, before the window's widgets: a web view loads while it is in
  // no window yet, and the engine's web process starts up while the window is built and
  // mapped (its style, icons, cursors and fonts). Everything the first request depends on
  // (the page scripts, message handlers, settings and the view's signals) is in place here.
  self->build_web_view(context, content);
  self->m_webview->connect_options(options, content);
  self->apply_web_view_settings(options);
  webkit_web_view_load_uri(self->m_webview->view(), window_spec.start_url.c_str());

  GtkWidget* overlay = self->build_widgets();
  self->m_menu_bar->on_unused_key(
      [webview = self->m_webview.get()](GdkEventKey* event) { return webview->unused_key(event); });
  self->apply_window_visual(options);
  self->build_title_bar(options, overlay);
  self->apply_geometry(options);
  self->apply_behaviour(options);
  self->connect_signals(overlay);

  // What the window starts with is no change to report.
  if (auto size = self->inner_size(); size.has_value()) self->m_reported_size = *size;
  if (auto position = self->outer_position(); position.has_value())
    self->m_reported_position = *position;
  gtk_widget_show_all(overlay);
  self->m_show_pending = options.visible;
  return self;
}

void WindowImpl::show_when_built() {
  check_main_thread();
  if (!m_show_pending) return;
  m_show_pending = false;
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(m_window))) watch_first_monitor();
  gtk_widget_show(m_window);
}

namespace {
// How often, and for how long after it is shown, a window's monitor is looked at: the
// compositor tells it with the window's first frames.
constexpr guint kMonitorLookMs = 50;
constexpr int kMonitorLooks = 40;
}  // namespace

// The compositor chooses where the window goes (usually the monitor of the pointer, which a
// Wayland client cannot see before it has a window), so the monitor it was sized for is the
// first one. Until the compositor says which monitor shows it, GDK answers that one too.
void WindowImpl::watch_first_monitor() {
  auto guess = current_monitor();
  if (!guess.has_value() || !guess.value()) return;
  m_sized_for = *guess.value();
  m_monitor_looks = 0;
  m_monitor_watch = g_timeout_add(kMonitorLookMs, look_for_first_monitor, this);
}

gboolean WindowImpl::look_for_first_monitor(gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  if (self->m_destroyed || ++self->m_monitor_looks > kMonitorLooks) {
    self->m_monitor_watch = 0;
    return G_SOURCE_REMOVE;
  }
  if (!gtk_widget_get_mapped(self->m_window)) return G_SOURCE_CONTINUE;
  auto shown_on = monitor_of_window(self->gtk_window(), Placement::ByDesktop);
  if (!shown_on.has_value() || !shown_on.value() || *shown_on.value() == *self->m_sized_for)
    return G_SOURCE_CONTINUE;
  self->m_monitor_watch = 0;
  const auto& handler = self->m_app.core().handlers().shown_on_other_monitor;
  if (!handler) return G_SOURCE_REMOVE;
  // Sized while it is still on that monitor (which the handler asks for), then shown as new,
  // in the same turn of the main loop: the compositor places it anew, for its new size.
  // Resized where it is, it would reach past its monitor's edge.
  handler(self->m_app, *self);
  gtk_widget_hide(self->m_window);
  gtk_widget_show(self->m_window);
  return G_SOURCE_REMOVE;
}

void WindowImpl::build_web_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  // Floating until build_widgets() packs it: the window's widget tree owns it, as before.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  m_webview = std::make_unique<WebviewImpl>(m_app, *this, view);
}

// Widget tree: overlay { box { web view }, [floating window buttons], [menu bar] }. Returns
// the overlay.
GtkWidget* WindowImpl::build_widgets() {
  m_window_ref = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  m_window = m_window_ref.get();
  GtkWidget* overlay = gtk_overlay_new();
  m_content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(overlay), m_content);
  gtk_container_add(GTK_CONTAINER(m_window), overlay);
  m_menu_bar = std::make_unique<WindowMenuBar>(gtk_window(), GTK_OVERLAY(overlay));
  gtk_box_pack_end(GTK_BOX(m_content), m_webview->widget(), TRUE, TRUE, 0);
  return overlay;
}

void WindowImpl::apply_web_view_settings(const WindowOptions& options) {
  WebKitWebView* view = m_webview->view();
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (options.user_agent) webkit_settings_set_user_agent(settings, options.user_agent->c_str());
  webkit_settings_set_enable_javascript(settings, options.javascript);
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  webkit_settings_set_enable_tabs_to_links(settings, TRUE);
  // Camera, microphone and screen: each use is a permission request the program decides.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (!composite_on_gpu())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  if (options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (options.background_color) {
    const Color& c = *options.background_color;
    GdkRGBA color{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view, &color);
  }
}

// A transparent window needs a visual with alpha, set before it is realised.
void WindowImpl::apply_window_visual(const WindowOptions& options) {
  if (!options.transparent) return;
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window)))
    gtk_widget_set_visual(m_window, visual);
  gtk_widget_set_app_paintable(m_window, TRUE);
}

// The window's title is always set (window lists and WM_NAME show it); what differs is
// whether its text and a bar are drawn.
void WindowImpl::build_title_bar(const WindowOptions& options, GtkWidget* overlay) {
  gtk_window_set_title(gtk_window(), options.title.c_str());
  m_minimizable = options.minimizable;
  m_maximizable = options.maximizable;
  m_titlebar = build_decorations(gtk_window(), GTK_OVERLAY(overlay), options);
  // The menu bar floats at the same corner: it starts after the buttons' box, so that
  // neither hides the other.
  m_floating_buttons = floating_window_buttons(GTK_OVERLAY(overlay));
  if (m_floating_buttons)
    g_signal_connect(m_floating_buttons, "size-allocate",
                     G_CALLBACK(+[](GtkWidget*, GdkRectangle* box, gpointer data) {
                       static_cast<WindowMenuBar*>(data)->set_leading_space(box->x + box->width);
                     }),
                     m_menu_bar.get());
}

void WindowImpl::apply_geometry(const WindowOptions& options) {
  GtkWindow* window = gtk_window();
  // Geometry: the definition's sizes are the content's, in logical units; GTK takes whole
  // logical pixels, so they are rounded to the nearest.
  gtk_window_set_default_size(window, std::max(1, round_to_int(options.width)),
                              std::max(1, round_to_int(options.height)));
  if (options.min_width || options.min_height)
    gtk_widget_set_size_request(m_content, options.min_width ? round_to_int(*options.min_width) : -1,
                                options.min_height ? round_to_int(*options.min_height) : -1);
  if (options.max_width || options.max_height) {
    GdkGeometry geometry{};
    geometry.max_width = options.max_width ? round_to_int(*options.max_width) : G_MAXSHORT;
    geometry.max_height = options.max_height ? round_to_int(*options.max_height) : G_MAXSHORT;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
  }
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_deletable(window, options.closable);
  if (options.x && options.y) {
    gtk_window_move(window, round_to_int(*options.x), round_to_int(*options.y));
    m_position_requested = true;
  } else if (options.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

// Stacking, focus, taskbar, class, theme, parent and icon, and the start state.
void WindowImpl::apply_behaviour(const WindowOptions& options) {
  GtkWindow* window = gtk_window();
  m_always_on_top = options.always_on_top;
  gtk_window_set_keep_above(window, options.always_on_top);
  gtk_window_set_keep_below(window, options.always_on_bottom);
  if (options.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_focus_on_map(window, options.focus);
  gtk_window_set_accept_focus(window, options.focusable);
  if (options.window_class) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, options.window_class->c_str(), options.window_class->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (options.theme)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *options.theme == WindowTheme::Dark, nullptr);
  if (options.parent) {
    if (auto* parent = static_cast<WindowImpl*>(m_app.get_window(*options.parent)))
      gtk_window_set_transient_for(window, parent->gtk_window());
  }
  if (m_app.config() && m_app.config()->window_icon) {
    gtk_window_set_icon(window, pixbuf_of(*m_app.config()->window_icon).get());
  }
  if (options.maximized) gtk_window_maximize(window);
  if (options.fullscreen) gtk_window_fullscreen(window);
}

void WindowImpl::connect_signals(GtkWidget* overlay) {
  GtkWindow* window = gtk_window();
  g_signal_connect(window, "delete-event", G_CALLBACK(WindowSignals::delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(WindowSignals::destroy), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(WindowSignals::configured), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(WindowSignals::active_changed), this);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(WindowSignals::scale_changed), this);
  withhold_absent_functions(window, m_minimizable, m_maximizable);
  g_signal_connect(overlay, "size-allocate", G_CALLBACK(WindowSignals::content_allocated), this);
  GtkSettings* gtk_settings = gtk_settings_get_default();
  m_theme_handler = g_signal_connect(gtk_settings, "notify::gtk-theme-name",
                                     G_CALLBACK(WindowSignals::theme_changed), this);
  m_dark_handler = g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme",
                                    G_CALLBACK(WindowSignals::theme_changed), this);
}

WindowImpl::~WindowImpl() {
  if (m_monitor_watch) g_source_remove(m_monitor_watch);
  if (!m_destroyed && m_floating_buttons)
    g_signal_handlers_disconnect_by_data(m_floating_buttons, m_menu_bar.get());
  m_menu_bar.reset();  // it holds on to the native window
  GtkSettings* settings = gtk_settings_get_default();
  if (m_theme_handler) g_signal_handler_disconnect(settings, m_theme_handler);
  if (m_dark_handler) g_signal_handler_disconnect(settings, m_dark_handler);
  if (!m_destroyed) {
    m_silent = true;
    gtk_widget_destroy(m_window);
  }
  m_webview.reset();
  g_signal_handlers_disconnect_by_data(m_window, this);
}

void WindowImpl::destroy_silently() {
  m_silent = true;
  // The page is closed, not killed: what it already handed to WebKit (local storage writes
  // among it) must still reach the data store.
  if (!m_destroyed) gtk_widget_destroy(m_window);
}

void WindowImpl::report(const WindowEvent& event) {
  if (!m_silent) m_app.core().report(*this, event);
}

void WindowImpl::install_menu_bar(GtkWidget* bar, GObjectPtr<GtkAccelGroup> accelerators) {
  if (m_destroyed) {
    if (bar) gtk_widget_destroy(bar);
    return;
  }
  m_menu_bar->install(bar, std::move(accelerators));
}

void WindowImpl::check_main_thread() const { m_app.core().check_main_thread(); }

int WindowImpl::scale() const { return gtk_widget_get_scale_factor(m_window); }

namespace {
// The pointer of the display's seat; none where the compositor has no seat (no input
// devices), which GDK's seat calls would complain about.
GdkDevice* pointer_of(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}
}  // namespace

Result<std::optional<Monitor>> WindowImpl::current_monitor() const {
  check_main_thread();
  return monitor_of_window(gtk_window(),
                           m_position_requested ? Placement::ByProgram : Placement::ByDesktop);
}
Result<std::optional<Monitor>> WindowImpl::primary_monitor() const {
  check_main_thread();
  return platform::gtk::primary_monitor();
}
Result<std::vector<Monitor>> WindowImpl::available_monitors() const {
  check_main_thread();
  return list_monitors();
}
Result<std::optional<Monitor>> WindowImpl::monitor_from_point(double x, double y) const {
  check_main_thread();
  return monitor_at_physical_point(x, y);
}

Result<PhysicalPosition> WindowImpl::cursor_position() const {
  check_main_thread();
  GdkDevice* pointer = pointer_of(m_window);
  if (!pointer) return fail("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return PhysicalPosition{x * scale(), y * scale()};
}

Result<double> WindowImpl::scale_factor() const {
  check_main_thread();
  return static_cast<double>(scale());
}

Result<void> WindowImpl::set_size(LogicalSize size) {
  check_main_thread();
  if (!(size.width >= 1) || !(size.height >= 1)) return fail("a window size must be at least 1 x 1");
  // GTK takes whole logical pixels: the nearest ones. For a client-decorated window GTK
  // already leaves its title bar strip out of the size.
  gtk_window_resize(gtk_window(), round_to_int(size.width), round_to_int(size.height));
  return {};
}

Result<void> WindowImpl::set_position(LogicalPosition position) {
  check_main_thread();
  // A Wayland client cannot place its window: the compositor chooses where it goes, and
  // the request would only be dropped.
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(m_window)))
    return fail("on Wayland the compositor places the window: its position cannot be set");
  gtk_window_move(gtk_window(), round_to_int(position.x), round_to_int(position.y));
  m_position_requested = true;
  return {};
}

Result<PhysicalSize> WindowImpl::inner_size() const {
  check_main_thread();
  int width = 0, height = 0;
  GtkWidget* root = gtk_bin_get_child(GTK_BIN(m_window));
  if (root && gtk_widget_get_realized(root) && gtk_widget_get_allocated_width(root) > 1) {
    width = gtk_widget_get_allocated_width(root);
    height = gtk_widget_get_allocated_height(root);
  } else {
    // Not laid out yet: the size asked for, which GTK keeps as the content's.
    gtk_window_get_size(gtk_window(), &width, &height);
  }
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale())),
                      static_cast<std::uint32_t>(std::max(0, height * scale()))};
}

Result<PhysicalSize> WindowImpl::outer_size() const {
  check_main_thread();
  GdkWindow* native = gtk_widget_get_window(m_window);
  if (!native) return inner_size();
  GdkRectangle frame;
  gdk_window_get_frame_extents(native, &frame);
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, frame.width * scale())),
                      static_cast<std::uint32_t>(std::max(0, frame.height * scale()))};
}

Result<PhysicalPosition> WindowImpl::inner_position() const {
  check_main_thread();
  GdkWindow* native = gtk_widget_get_window(m_window);
  GtkWidget* root = gtk_bin_get_child(GTK_BIN(m_window));
  if (!native || !root) return outer_position();
  int x = 0, y = 0;
  gdk_window_get_origin(native, &x, &y);
  int dx = 0, dy = 0;
  gtk_widget_translate_coordinates(root, m_window, 0, 0, &dx, &dy);
  return PhysicalPosition{(x + dx) * scale(), (y + dy) * scale()};
}

Result<PhysicalPosition> WindowImpl::outer_position() const {
  check_main_thread();
  GdkWindow* native = gtk_widget_get_window(m_window);
  int x = 0, y = 0;
  if (native) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(gtk_window(), &x, &y);
  }
  return PhysicalPosition{x * scale(), y * scale()};
}

Result<std::string> WindowImpl::title() const {
  check_main_thread();
  const char* text = gtk_window_get_title(gtk_window());
  return std::string(text ? text : "");
}

Result<Theme> WindowImpl::theme() const {
  check_main_thread();
  return current_theme();
}

namespace {
GdkWindowState state_of(GtkWidget* window) {
  GdkWindow* native = gtk_widget_get_window(window);
  return native ? gdk_window_get_state(native) : GdkWindowState{};
}
}  // namespace

Result<bool> WindowImpl::is_visible() const {
  check_main_thread();
  return m_show_pending || gtk_widget_get_visible(m_window);
}
Result<bool> WindowImpl::is_focused() const {
  check_main_thread();
  return static_cast<bool>(gtk_window_is_active(gtk_window()));
}
Result<bool> WindowImpl::is_maximized() const {
  check_main_thread();
  return static_cast<bool>(gtk_window_is_maximized(gtk_window()));
}
Result<bool> WindowImpl::is_minimized() const {
  check_main_thread();
  return (state_of(m_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
Result<bool> WindowImpl::is_fullscreen() const {
  check_main_thread();
  return (state_of(m_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
Result<bool> WindowImpl::is_resizable() const {
  check_main_thread();
  return static_cast<bool>(gtk_window_get_resizable(gtk_window()));
}
Result<bool> WindowImpl::is_decorated() const {
  check_main_thread();
  return static_cast<bool>(gtk_window_get_decorated(gtk_window()));
}
Result<bool> WindowImpl::is_closable() const {
  check_main_thread();
  return static_cast<bool>(gtk_window_get_deletable(gtk_window()));
}
Result<bool> WindowImpl::is_maximizable() const {
  check_main_thread();
  return m_maximizable;
}
Result<bool> WindowImpl::is_minimizable() const {
  check_main_thread();
  return m_minimizable;
}
Result<bool> WindowImpl::is_always_on_top() const {
  check_main_thread();
  return m_always_on_top;
}
Result<bool> WindowImpl::is_enabled() const {
  check_main_thread();
  return static_cast<bool>(gtk_widget_get_sensitive(m_window));
}

Result<void> WindowImpl::show() {
  check_main_thread();
  m_show_pending = false;
  // A Wayland client cannot unminimise its window, nor raise it where the compositor offers
  // no activation: a window that is up but does not have the focus (minimised, or behind
  // others) is mapped afresh, which every compositor shows, in front and focused.
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(m_window)) && gtk_widget_get_mapped(m_window) &&
      !gtk_window_is_active(gtk_window()))
    gtk_widget_hide(m_window);
  gtk_widget_show(m_window);
  gtk_window_deiconify(gtk_window());
  gtk_window_present(gtk_window());
  return {};
}

Result<void> WindowImpl::set_focus() {
  check_main_thread();
  if (!gtk_widget_get_visible(m_window) || (state_of(m_window) & GDK_WINDOW_STATE_ICONIFIED)) return {};
  gtk_window_present(gtk_window());
  return {};
}

Result<void> WindowImpl::maximize() {
  check_main_thread();
  gtk_window_maximize(gtk_window());
  return {};
}

Result<void> WindowImpl::unmaximize() {
  check_main_thread();
  gtk_window_unmaximize(gtk_window());
  return {};
}

Result<void> WindowImpl::start_dragging() {
  check_main_thread();
  const auto& press = m_webview->last_press();
  if (!press) return fail("no pointer press to start a window move from");
  // The request comes back from the page a little after the press. When the button is already
  // up (a quick click), a move begun now would have the window manager hold the pointer until
  // the next press, and that press (the second of a double-click) would never reach the page.
  GdkModifierType held = GdkModifierType(0);
  GdkDevice* pointer = pointer_of(m_window);
  if (pointer != nullptr && press->button >= 1 && press->button <= 5) {
    gdk_device_get_state(pointer, gtk_widget_get_window(m_window), nullptr, &held);
    if (!(held & (GDK_BUTTON1_MASK << (press->button - 1)))) return {};
  }
  gtk_window_begin_move_drag(gtk_window(), static_cast<gint>(press->button), round_to_int(press->root_x),
                             round_to_int(press->root_y), press->time);
  return {};
}

Result<void> WindowImpl::close() {
  check_main_thread();
  // GTK asks to close only a realized window; one still waiting to be mapped is asked too.
  if (m_show_pending) gtk_widget_realize(m_window);
  gtk_window_close(gtk_window());
  return {};
}

Result<void> WindowImpl::destroy() {
  check_main_thread();
  if (!m_destroyed) gtk_widget_destroy(m_window);
  return {};
}

Result<void> WindowImpl::popup_menu(Menu menu, std::optional<LogicalPosition> at) {
  check_main_thread();
  if (m_destroyed) return fail("the window has been destroyed");
  GtkWidget* popup = build_menu(menu, m_app.menu_callbacks(this), nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(popup), m_window, nullptr);
  // GTK deactivates a menu before it activates the chosen item, so the menu goes later.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         [](gpointer widget) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(widget));
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(shell), g_object_unref);
                   }),
                   nullptr);
  gtk_widget_show_all(popup);
  // The page asks from a script, long after the input that led to it: GTK has no event of
  // its own to place the menu by and to take the pointer and keyboard with, so it gets one
  // that names the view and the pointer.
  GdkWindow* view = gtk_widget_get_window(m_webview->widget());
  GdkDevice* pointer = pointer_of(m_window);
  if (view == nullptr || pointer == nullptr) {
    gtk_widget_destroy(popup);
    return fail("the window is not shown: the menu cannot pop up");
  }
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_RELEASE);
  trigger->button.window = GDK_WINDOW(g_object_ref(view));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = 1;
  gdk_event_set_device(trigger, pointer);
  if (at) {
    GdkRectangle point{round_to_int(at->x), round_to_int(at->y), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), view, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), trigger);
  }
  gdk_event_free(trigger);
  return {};
}

void WindowImpl::toggle_fullscreen() {
  if (state_of(m_window) & GDK_WINDOW_STATE_FULLSCREEN)
    gtk_window_unfullscreen(gtk_window());
  else
    gtk_window_fullscreen(gtk_window());
}

void WindowImpl::toggle_maximized() {
  if (gtk_window_is_maximized(gtk_window()))
    gtk_window_unmaximize(gtk_window());
  else
    gtk_window_maximize(gtk_window());
}

void WindowImpl::minimize() { gtk_window_iconify(gtk_window()); }

}  // namespace platform::gtk

#include "platform/gtk/window_impl.h"

#include <gdk/gdkwayland.h>

#include <cmath>
#include <optional>
#include <utility>

#include "platform/gtk/app_impl.h"
#include "platform/gtk/context_menu.h"
#include "platform/gtk/decorations.h"
#include "platform/gtk/find_bar.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/native_menu.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/permission_prompt.h"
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

// ----- WebviewImpl -------------------------------------------------------------------------

struct MessageRoute {
  WebviewImpl* webview;
  const MessageHandler* handler;
};

struct WebviewSignals {
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (self->m_app.core().decide_navigation(*self, uri ? uri : "") == NavigationDecision::Deny)
          webkit_policy_decision_ignore(decision);
        else
          webkit_policy_decision_use(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (may_show_response(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
          webkit_policy_decision_use(decision);
        else
          webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // A page's print() from any frame: the main frame's is routed through the bridge by a page
  // script, but frames have no scripts of the shell, and the engine's default would open the
  // print dialog (with "Print to File") for them. Handled, so no dialog ever opens from a page.
  static gboolean print_requested(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

  static void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer data) {
    auto* route = static_cast<MessageRoute*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    GUniquePtr<gchar> text(jsc_value_to_string(value));
    // WebKit does not say which frame posted: the main frame's address stands for it, and
    // the message carries no frame address. So in WebKitGTK 2.50; the stand-in can go once
    // the engine hands the posting frame with the message.
    ScriptMessage message{route->webview->label(), route->webview->url(),
                          text ? text.get() : "", std::nullopt};
    (*route->handler)(std::move(message));
  }

  static int macos_button(guint x11_button) {
    switch (x11_button) {
      case 1: return 0;
      case 3: return 1;
      case 2: return 2;
      case 8: return 3;
      case 9: return 4;
      default: return -1;  // 4 to 7 are scroll steps
    }
  }

  static gboolean button(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    bool release = event->type == GDK_BUTTON_RELEASE;
    int button = macos_button(event->button);
    if (event->type == GDK_BUTTON_PRESS) {
      self->m_last_press = WebviewImpl::Press{event->button, event->x_root, event->y_root, event->time};
      if (button >= 0) self->m_pressed_buttons |= 1u << button;
    } else if (release && button >= 0) {
      self->m_pressed_buttons &= ~(1u << button);
    }
    if (button != 3 && button != 4) return FALSE;
    // GTK repeats a fast second press as a double-press event: already reported.
    if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS)
      return self->m_side_press_handled;

    if (!release) {
      gint interval = 400;
      g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &interval, nullptr);
      auto& click = self->m_click;
      bool repeat = click.button == event->button && event->time - click.time <= guint32(interval);
      click = {event->button, event->time, repeat ? click.count + 1 : 1};
    }
    OtherMouseButton press;
    press.kind = release ? OtherMouseButton::Kind::Release : OtherMouseButton::Kind::Press;
    press.button = button;
    press.buttons = self->m_pressed_buttons;
    press.click_count = std::max(1, self->m_click.count);
    press.x = event->x;
    press.y = event->y;
    press.ctrl = event->state & GDK_CONTROL_MASK;
    press.meta = event->state & (GDK_SUPER_MASK | GDK_META_MASK);
    press.shift = event->state & GDK_SHIFT_MASK;
    press.alt = event->state & GDK_MOD1_MASK;
    const auto& handler = self->m_app.core().handlers().other_mouse_button;
    bool handled = handler && handler(self->m_app, *self, press);
    if (!release) self->m_side_press_handled = handled;
    return handled;
  }

  // ----- File drags: the view claims drags that carry files, so that WebKit never sees
  // them and the window reports them instead.

  static bool offers_files(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
      GUniquePtr<gchar> name(gdk_atom_name(GDK_POINTER_TO_ATOM(target->data)));
      if (g_strcmp0(name.get(), "text/uri-list") == 0) return true;
    }
    return false;
  }

  static PhysicalPosition physical(WebviewImpl* self, int x, int y) {
    int scale = gtk_widget_get_scale_factor(self->widget());
    return PhysicalPosition{x * scale, y * scale};
  }

  static void request_paths(WebviewImpl* self, GdkDragContext* context, guint time) {
    gtk_drag_get_data(self->widget(), context, gdk_atom_intern_static_string("text/uri-list"), time);
  }

  static void cancel_leave(WebviewImpl* self) {
    if (self->m_drag_leave.get()) g_source_destroy(self->m_drag_leave.get());
    self->m_drag_leave.reset();
  }

  static void report(WebviewImpl* self, const WindowEvent& event) {
    self->m_app.core().report(self->m_window, event);
  }

  static gboolean drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                              gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    if (!self->m_drag.active && !offers_files(context)) return FALSE;
    cancel_leave(self);
    PhysicalPosition position = physical(self, x, y);
    if (!self->m_drag.active) {
      self->m_drag = {};
      self->m_drag.active = true;
      self->m_drag.position = position;
      request_paths(self, context, time);
    } else if (self->m_drag.entered && !(position == self->m_drag.position)) {
      self->m_drag.position = position;
      report(self, DragOver{position});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                 GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    if (!self->m_drag.active) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (GUniquePtr<gchar*> uris{gtk_selection_data_get_uris(selection)}) {
      for (gchar** uri = uris.get(); *uri; ++uri)
        if (GUniquePtr<gchar> path{g_filename_from_uri(*uri, nullptr, nullptr)})
          paths.emplace_back(path.get());
    }
    if (self->m_drag.dropping) {
      PhysicalPosition position = self->m_drag.position;
      self->m_drag = {};
      gtk_drag_finish(context, TRUE, FALSE, time);
      report(self, DragDrop{std::move(paths), position});
    } else if (!self->m_drag.entered) {
      self->m_drag.entered = true;
      report(self, DragEnter{std::move(paths), self->m_drag.position});
    }
  }

  static void drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    if (!self->m_drag.active) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before a drop: only a leave that no drop follows counts.
    cancel_leave(self);
    self->m_drag_leave = post_to_loop(g_main_context_default(), [self] {
      self->m_drag_leave.reset();
      if (self->m_drag.active && !self->m_drag.dropping) {
        bool entered = self->m_drag.entered;
        self->m_drag = {};
        if (entered) report(self, DragLeave{});
      }
    });
  }

  static gboolean drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    if (!self->m_drag.active && !offers_files(context)) return FALSE;
    cancel_leave(self);
    if (!self->m_drag.active) self->m_drag = {};
    self->m_drag.active = true;
    self->m_drag.dropping = true;
    self->m_drag.position = physical(self, x, y);
    request_paths(self, context, time);
    return TRUE;
  }

  // Committed: the new document replaces the page, whose resources go with it.
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<WebviewImpl*>(data);
    self->m_resources.clear();
    self->m_app.notifications().withdraw_page(self->m_view);
    if (self->m_prompts) self->m_prompts->deny_all();
    self->m_app.core().page_loaded(*self);
  }

  // Which failures are the network's: what the page or the program gave up, what the policy
  // refused and what the view cannot show are not, and keep the engine's own handling.
  static std::optional<LoadFailureReason> network_reason(const GError* error) {
    if (!error) return std::nullopt;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailureReason::HostNotFound;
    if (error->domain == G_TLS_ERROR) return LoadFailureReason::Tls;
    if (error->domain == G_IO_ERROR) {
      switch (error->code) {
        case G_IO_ERROR_CANCELLED: return std::nullopt;
        case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailureReason::ConnectionRefused;
        case G_IO_ERROR_HOST_NOT_FOUND: return LoadFailureReason::HostNotFound;
        case G_IO_ERROR_TIMED_OUT: return LoadFailureReason::TimedOut;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_NOT_CONNECTED: return LoadFailureReason::NoConnection;
        default: return LoadFailureReason::Other;
      }
    }
    if (error->domain == WEBKIT_NETWORK_ERROR &&
        (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT || error->code == WEBKIT_NETWORK_ERROR_FAILED))
      return LoadFailureReason::Other;
    return std::nullopt;
  }

  // Only the main frame's loads come here. TRUE keeps the engine's error page away.
  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                              gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    auto reason = network_reason(error);
    if (!reason) return FALSE;
    return self->m_app.core().load_failed(*self, {uri ? uri : "", *reason});
  }

  // No exception is ever made for a refused certificate: the load stays failed.
  static gboolean load_failed_tls(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                  GTlsCertificateFlags, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    return self->m_app.core().load_failed(*self, {uri ? uri : "", LoadFailureReason::Tls});
  }

  static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // What the dead page still waited for on the program's schemes will never be read.
    for (auto& request : self->m_scheme_requests)
      if (auto cancellation = request.lock()) cancellation->cancel();
    self->m_scheme_requests.clear();
    self->m_app.core().web_content_ended(
        *self, {reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                    ? WebContentEnded::Reason::MemoryLimit
                    : WebContentEnded::Reason::Crashed});
  }

  static gboolean zoom_keys(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    double level = webkit_web_view_get_zoom_level(self->m_view);
    switch (event->keyval) {
      case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: level *= 1.1; break;
      case GDK_KEY_minus: case GDK_KEY_KP_Subtract: level /= 1.1; break;
      case GDK_KEY_0: case GDK_KEY_KP_0: level = 1.0; break;
      default: return FALSE;
    }
    webkit_web_view_set_zoom_level(self->m_view, level);
    return TRUE;
  }
};

WebviewImpl::WebviewImpl(AppImpl& app, WindowImpl& window, WebKitWebView* view)
    : m_app(app), m_window(window), m_view(view) {
  auto connect = [&](gpointer object, const char* signal, GCallback callback, gpointer data) {
    m_connections.emplace_back(GObjectPtr<GObject>::retain(G_OBJECT(object)),
                               g_signal_connect(object, signal, callback, data));
  };
  connect(view, "decide-policy", G_CALLBACK(WebviewSignals::decide_policy), this);
  connect(view, "load-changed", G_CALLBACK(WebviewSignals::load_changed), this);
  connect(view, "create", G_CALLBACK(WebviewSignals::create), this);
  connect(view, "print", G_CALLBACK(WebviewSignals::print_requested), this);
  connect(view, "load-failed", G_CALLBACK(WebviewSignals::load_failed), this);
  connect(view, "load-failed-with-tls-errors", G_CALLBACK(WebviewSignals::load_failed_tls), this);
  connect(view, "web-process-terminated", G_CALLBACK(WebviewSignals::web_process_terminated), this);
  connect(view, "button-press-event", G_CALLBACK(WebviewSignals::button), this);
  connect(view, "button-release-event", G_CALLBACK(WebviewSignals::button), this);
  connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  connect(view, "show-notification", G_CALLBACK(on_show_notification), this);
  connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
}

WebviewImpl::~WebviewImpl() {
  // WebKit drops what the view still waits for; their responders must not answer it.
  for (auto& request : m_scheme_requests)
    if (auto cancellation = request.lock()) cancellation->cancel();
  if (m_drag_leave.get()) g_source_destroy(m_drag_leave.get());
  m_app.notifications().withdraw_page(m_view);
  m_prompts.reset();
  m_find_bar.reset();
  // Every connection holds a reference to its object, so that disconnecting is safe after
  // GTK has destroyed the widget tree.
  for (auto& [object, id] : m_connections)
    if (g_signal_handler_is_connected(object.get(), id)) g_signal_handler_disconnect(object.get(), id);
}

void WebviewImpl::check_main_thread() const { m_app.core().check_main_thread(); }

void WebviewImpl::track_scheme_request(const std::shared_ptr<SchemeCancellation>& cancellation) {
  std::erase_if(m_scheme_requests, [](const auto& request) { return request.expired(); });
  m_scheme_requests.push_back(cancellation);
}

const std::string& WebviewImpl::label() const { return m_window.label(); }
const std::string& WebviewImpl::window_label() const { return m_window.label(); }

Result<void> WebviewImpl::evaluate_script(std::string script) {
  check_main_thread();
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

std::string WebviewImpl::url() const {
  check_main_thread();
  const char* uri = webkit_web_view_get_uri(m_view);
  return uri ? uri : "";
}

Result<void> WebviewImpl::navigate(const std::string& url) {
  check_main_thread();
  webkit_web_view_load_uri(m_view, url.c_str());
  return {};
}

Result<PhysicalPosition> WebviewImpl::position() const {
  check_main_thread();
  GtkWidget* root = gtk_bin_get_child(GTK_BIN(m_window.gtk_window()));
  int x = 0, y = 0;
  if (root && gtk_widget_get_realized(widget()))
    gtk_widget_translate_coordinates(widget(), root, 0, 0, &x, &y);
  // GTK measures in logical pixels; the platform answers physical ones, as the window does.
  const int scale = gtk_widget_get_scale_factor(widget());
  return PhysicalPosition{x * scale, y * scale};
}

Result<PhysicalSize> WebviewImpl::size() const {
  check_main_thread();
  const int scale = gtk_widget_get_scale_factor(widget());
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_width(widget())) * scale),
                      static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_height(widget())) * scale)};
}

Result<void> WebviewImpl::print() {
  check_main_thread();
  auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(m_view));
  webkit_print_operation_run_dialog(operation.get(), m_window.gtk_window());
  return {};
}

Result<void> WebviewImpl::toggle_devtools() {
  check_main_thread();
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  if (!webkit_settings_get_enable_developer_extras(settings))
    return fail("developer tools are not enabled for this web view");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_view);
  if (webkit_web_inspector_get_web_view(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return {};
}

// ----- WindowImpl --------------------------------------------------------------------------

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

  static void realized(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    unsigned removed = 0;
    if (!self->m_minimizable) removed |= GDK_FUNC_MINIMIZE;
    if (!self->m_maximizable) removed |= GDK_FUNC_MAXIMIZE;
    if (!gtk_window_get_deletable(GTK_WINDOW(widget))) removed |= GDK_FUNC_CLOSE;
    // With GDK_FUNC_ALL set, the other bits name what the window manager should withhold.
    if (removed)
      gdk_window_set_functions(gtk_widget_get_window(widget),
                               static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
  }
};

WindowImpl::WindowImpl(AppImpl& app, std::string label) : m_app(app), m_label(std::move(label)) {}

Result<std::unique_ptr<WindowImpl>> WindowImpl::create(AppImpl& app, const WindowSpec& window_spec,
                                                       WebKitWebContext* context,
                                                       WebKitUserContentManager* content) {
  const WindowOptions& options = window_spec.options;
  std::unique_ptr<WindowImpl> self(new WindowImpl(app, options.label));
  GtkWidget* overlay = self->build_widgets(context, content);
  self->m_menu_bar->on_unused_key(
      [webview = self->m_webview.get()](GdkEventKey* event) { return webview->unused_key(event); });
  self->connect_web_view(options, content);
  self->apply_web_view_settings(options);
  self->build_title_bar(options, overlay);
  self->apply_geometry(options);
  self->apply_behaviour(options);
  self->connect_signals(overlay);

  // What the window starts with is no change to report.
  if (auto size = self->inner_size(); size.has_value()) self->m_reported_size = *size;
  if (auto position = self->outer_position(); position.has_value())
    self->m_reported_position = *position;
  gtk_widget_show_all(overlay);
  // The load goes first: a web view loads while unmapped, and mapping a decorated window
  // (its style, icons, cursors and fonts) costs more than the engine needs to send the
  // request.
  webkit_web_view_load_uri(self->m_webview->view(), window_spec.start_url.c_str());
  self->m_show_pending = options.visible;
  return self;
}

void WindowImpl::show_when_built() {
  check_main_thread();
  if (!m_show_pending) return;
  m_show_pending = false;
  gtk_widget_show(m_window);
}

// Widget tree: overlay { box { web view }, [floating window buttons], [menu bar] }. Returns
// the overlay.
GtkWidget* WindowImpl::build_widgets(WebKitWebContext* context, WebKitUserContentManager* content) {
  m_window_ref = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  m_window = m_window_ref.get();
  GtkWidget* overlay = gtk_overlay_new();
  m_content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(overlay), m_content);
  gtk_container_add(GTK_CONTAINER(m_window), overlay);
  m_menu_bar = std::make_unique<WindowMenuBar>(gtk_window(), GTK_OVERLAY(overlay));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  gtk_box_pack_end(GTK_BOX(m_content), GTK_WIDGET(view), TRUE, TRUE, 0);
  m_webview = std::make_unique<WebviewImpl>(m_app, *this, view);
  return overlay;
}

// Script message handlers, file drags and zoom keys.
void WindowImpl::connect_web_view(const WindowOptions& options, WebKitUserContentManager* content) {
  WebKitWebView* view = m_webview->view();
  // Script message handlers: connected before registration, as WebKit asks.
  for (const auto& [name, handler] : m_app.core().parts().message_handlers) {
    auto* route = new MessageRoute{m_webview.get(), &handler};
    std::string signal = "script-message-received::" + name;
    gulong id = g_signal_connect_data(
        content, signal.c_str(), G_CALLBACK(WebviewSignals::script_message), route,
        [](gpointer data, GClosure*) { delete static_cast<MessageRoute*>(data); }, GConnectFlags{});
    m_webview->m_connections.emplace_back(GObjectPtr<GObject>::retain(G_OBJECT(content)), id);
    webkit_user_content_manager_register_script_message_handler(content, name.c_str());
  }

  if (options.drag_drop) {
    auto connect = [&](const char* signal, GCallback callback) {
      m_webview->m_connections.emplace_back(GObjectPtr<GObject>::retain(G_OBJECT(view)),
                                         g_signal_connect(view, signal, callback, m_webview.get()));
    };
    connect("drag-motion", G_CALLBACK(WebviewSignals::drag_motion));
    connect("drag-leave", G_CALLBACK(WebviewSignals::drag_leave));
    connect("drag-drop", G_CALLBACK(WebviewSignals::drag_drop));
    connect("drag-data-received", G_CALLBACK(WebviewSignals::drag_data_received));
  }
  if (options.zoom_hotkeys)
    m_webview->m_connections.emplace_back(
        GObjectPtr<GObject>::retain(G_OBJECT(view)), g_signal_connect(view, "key-press-event",
                                         G_CALLBACK(WebviewSignals::zoom_keys), m_webview.get()));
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
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  if (options.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window)))
      gtk_widget_set_visual(m_window, visual);
    gtk_widget_set_app_paintable(m_window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (options.background_color) {
    const Color& c = *options.background_color;
    GdkRGBA color{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view, &color);
  }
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
    g_signal_connect(m_floating_buttons, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* box, gpointer data) {
      static_cast<WindowMenuBar*>(data)->set_leading_space(box->x + box->width);
    }), m_menu_bar.get());
}

void WindowImpl::apply_geometry(const WindowOptions& options) {
  GtkWindow* window = gtk_window();
  // Geometry: the definition's sizes are the content's, in logical units; GTK takes whole
  // logical pixels, so they are rounded to the nearest.
  gtk_window_set_default_size(window, std::max(1, round_to_int(options.width)),
                              std::max(1, round_to_int(options.height)));
  if (options.min_width || options.min_height)
    gtk_widget_set_size_request(m_content,
                                options.min_width ? round_to_int(*options.min_width) : -1,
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
  }
  else if (options.center)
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
    gtk_window_set_wmclass(window, options.window_class->c_str(),
                           options.window_class->c_str());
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
  g_signal_connect(window, "realize", G_CALLBACK(WindowSignals::realized), this);
  g_signal_connect(overlay, "size-allocate", G_CALLBACK(WindowSignals::content_allocated), this);
  GtkSettings* gtk_settings = gtk_settings_get_default();
  m_theme_handler = g_signal_connect(gtk_settings, "notify::gtk-theme-name",
                                           G_CALLBACK(WindowSignals::theme_changed), this);
  m_dark_handler =
      g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme",
                       G_CALLBACK(WindowSignals::theme_changed), this);
}

WindowImpl::~WindowImpl() {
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
  return monitor_of_window(gtk_window(), m_position_requested ? Placement::ByProgram : Placement::ByDesktop);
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
  if (!gtk_widget_get_visible(m_window) || (state_of(m_window) & GDK_WINDOW_STATE_ICONIFIED))
    return {};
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
  gtk_window_begin_move_drag(gtk_window(), static_cast<gint>(press->button),
                             round_to_int(press->root_x), round_to_int(press->root_y), press->time);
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
                     g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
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
    gtk_menu_popup_at_rect(GTK_MENU(popup), view, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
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
